-- builtin question types
-- The built-in catalogue keeps five classroom types and gains "true_false" (判断题).
-- Questions of the retired types "application" and "case_analysis" are open responses
-- and become short answers with their stem, answer and resources unchanged; papers,
-- drafts and old Word headings that named the retired types follow them.

PRAGMA defer_foreign_keys = ON;

UPDATE question_types
SET name = name || '（原自定义）',
    name_key = name_key || '原自定义'
WHERE is_builtin = 0
  AND name_key IN ('判断题', '判断', '正误题', '是非题');

DELETE FROM question_type_aliases
WHERE alias_key IN ('判断题', '判断', '正误题', '是非题');

INSERT INTO question_types (
    code, name, name_key, behavior, is_builtin, is_enabled, sort_order,
    default_options_json, created_at_ms, updated_at_ms
) VALUES (
    'true_false', '判断题', '判断题', 'single_choice', 1, 1, 40, '["正确","错误"]', 0, 0
);

INSERT INTO question_type_aliases (id, question_type_code, alias, alias_key, created_at_ms) VALUES
    ('00000000-0000-7000-8000-000000000009', 'true_false', '判断', '判断', 0),
    ('00000000-0000-7000-8000-000000000010', 'true_false', '正误题', '正误题', 0),
    ('00000000-0000-7000-8000-000000000011', 'true_false', '是非题', '是非题', 0);

DELETE FROM question_type_aliases
WHERE question_type_code IN ('application', 'case_analysis');

INSERT INTO question_type_aliases (id, question_type_code, alias, alias_key, created_at_ms) VALUES
    ('00000000-0000-7000-8000-000000000012', 'short_answer', '综合应用题', '综合应用题', 0),
    ('00000000-0000-7000-8000-000000000013', 'short_answer', '综合题', '综合题', 0),
    ('00000000-0000-7000-8000-000000000014', 'short_answer', '应用题', '应用题', 0),
    ('00000000-0000-7000-8000-000000000015', 'short_answer', '案例分析题', '案例分析题', 0),
    ('00000000-0000-7000-8000-000000000016', 'short_answer', '案例题', '案例题', 0),
    ('00000000-0000-7000-8000-000000000017', 'short_answer', '案例分析', '案例分析', 0);

UPDATE questions
SET question_type = 'short_answer'
WHERE question_type IN ('application', 'case_analysis');

UPDATE paper_items
SET question_type = 'short_answer',
    snapshot_json = json_set(snapshot_json, '$.type', 'short_answer')
WHERE question_type IN ('application', 'case_analysis');

UPDATE drafts
SET payload_json = replace(replace(payload_json,
        '"type":"application"', '"type":"short_answer"'),
        '"type":"case_analysis"', '"type":"short_answer"')
WHERE instr(payload_json, '"type":"application"') > 0
   OR instr(payload_json, '"type":"case_analysis"') > 0;

UPDATE word_import_items
SET payload_json = replace(replace(payload_json,
        '"type":"application"', '"type":"short_answer"'),
        '"type":"case_analysis"', '"type":"short_answer"')
WHERE instr(payload_json, '"type":"application"') > 0
   OR instr(payload_json, '"type":"case_analysis"') > 0;

UPDATE document_question_drafts
SET payload_json = replace(replace(payload_json,
        '"type":"application"', '"type":"short_answer"'),
        '"type":"case_analysis"', '"type":"short_answer"')
WHERE instr(payload_json, '"type":"application"') > 0
   OR instr(payload_json, '"type":"case_analysis"') > 0;

UPDATE papers
SET generation_config_json = json_remove(
        json_set(generation_config_json, '$.questionTypeCounts.short_answer',
            COALESCE(json_extract(generation_config_json, '$.questionTypeCounts.short_answer'), 0)
            + COALESCE(json_extract(generation_config_json, '$.questionTypeCounts.application'), 0)
            + COALESCE(json_extract(generation_config_json, '$.questionTypeCounts.case_analysis'), 0)),
        '$.questionTypeCounts.application',
        '$.questionTypeCounts.case_analysis')
WHERE generation_config_json IS NOT NULL
  AND (json_type(generation_config_json, '$.questionTypeCounts.application') IS NOT NULL
       OR json_type(generation_config_json, '$.questionTypeCounts.case_analysis') IS NOT NULL);

DELETE FROM question_types
WHERE code IN ('application', 'case_analysis');

UPDATE question_types
SET sort_order = CASE code
        WHEN 'single_choice' THEN 10
        WHEN 'multiple_choice' THEN 20
        WHEN 'fill_blank' THEN 30
        WHEN 'true_false' THEN 40
        WHEN 'short_answer' THEN 50
    END
WHERE is_builtin = 1
  AND code IN ('single_choice', 'multiple_choice', 'fill_blank', 'true_false', 'short_answer');
