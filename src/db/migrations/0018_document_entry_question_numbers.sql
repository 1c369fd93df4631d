-- document entry question numbers
-- Enables numbered question starts in existing document entry templates: every
-- template that lacks either flag (absent or JSON null) gets both set to true.
-- Templates that already carry both flags keep their values.

UPDATE document_entry_templates
SET config_json = json_set(config_json,
        '$.recognizeQuestionNumbers', json('true'),
        '$.stripRecognizedQuestionNumbers', json('true'))
WHERE json_extract(config_json, '$.recognizeQuestionNumbers') IS NULL
   OR json_extract(config_json, '$.stripRecognizedQuestionNumbers') IS NULL;
