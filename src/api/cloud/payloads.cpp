#include "api/cloud/payloads.hpp"

namespace kevrano::api::cloud {

std::expected<QuestionTypePayload, PayloadRead> read_question_type_payload(const codec::Json& value) { return read_payload<QuestionTypePayload>(value); }
std::expected<QuestionTypeAliasPayload, PayloadRead> read_question_type_alias_payload(const codec::Json& value) { return read_payload<QuestionTypeAliasPayload>(value); }
std::expected<SubjectPayload, PayloadRead> read_subject_payload(const codec::Json& value) { return read_payload<SubjectPayload>(value); }
std::expected<ChapterPayload, PayloadRead> read_chapter_payload(const codec::Json& value) { return read_payload<ChapterPayload>(value); }
std::expected<TagPayload, PayloadRead> read_tag_payload(const codec::Json& value) { return read_payload<TagPayload>(value); }
std::expected<ResourcePayload, PayloadRead> read_resource_payload(const codec::Json& value) { return read_payload<ResourcePayload>(value); }
std::expected<QuestionPayload, PayloadRead> read_question_payload(const codec::Json& value) { return read_payload<QuestionPayload>(value); }
std::expected<QuestionOptionPayload, PayloadRead> read_question_option_payload(const codec::Json& value) { return read_payload<QuestionOptionPayload>(value); }
std::expected<QuestionTagPayload, PayloadRead> read_question_tag_payload(const codec::Json& value) { return read_payload<QuestionTagPayload>(value); }
std::expected<QuestionResourceRefPayload, PayloadRead> read_question_resource_ref_payload(const codec::Json& value) { return read_payload<QuestionResourceRefPayload>(value); }

codec::Json write_question_type_payload(const QuestionTypePayload& payload) { return write_payload(payload); }
codec::Json write_question_type_alias_payload(const QuestionTypeAliasPayload& payload) { return write_payload(payload); }
codec::Json write_subject_payload(const SubjectPayload& payload) { return write_payload(payload); }
codec::Json write_chapter_payload(const ChapterPayload& payload) { return write_payload(payload); }
codec::Json write_tag_payload(const TagPayload& payload) { return write_payload(payload); }
codec::Json write_resource_payload(const ResourcePayload& payload) { return write_payload(payload); }
codec::Json write_question_payload(const QuestionPayload& payload) { return write_payload(payload); }
codec::Json write_question_option_payload(const QuestionOptionPayload& payload) { return write_payload(payload); }
codec::Json write_question_tag_payload(const QuestionTagPayload& payload) { return write_payload(payload); }
codec::Json write_question_resource_ref_payload(const QuestionResourceRefPayload& payload) { return write_payload(payload); }

}  // namespace kevrano::api::cloud
