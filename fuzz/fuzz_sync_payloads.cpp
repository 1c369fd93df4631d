// Pulled payloads on their way into the bank and local ones on their way out: the record
// readers, both directions of the id and reference rewriting, and the readers that must accept a
// pulled question type's default options and a question's rich contents before they are stored,
// the local saves' rules that a pulled version meets, the field checks of the bank's tables and
// its picture store, and what this computer derives of a pulled question.
// The first byte picks the kind; the rest is the payload. A payload that survives the pull
// rewrite must survive the push rewrite, and its canonical text is a fixed point.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "api/cloud/payloads.hpp"
#include "api/cloud/records.hpp"
#include "api/cloud/sync/derived_texts.hpp"
#include "api/cloud/sync/kinds.hpp"
#include "api/cloud/sync/mappings.hpp"
#include "api/cloud/sync/pulled_fields.hpp"
#include "api/cloud/sync/pulled_rules.hpp"
#include "api/questions/records.hpp"

namespace {

using namespace kevrano::api;
using namespace kevrano::api::cloud;
using namespace kevrano::api::cloud::sync;

EntityIdMappings fixed_mappings() {
    EntityIdMappings maps;
    for (std::string_view kind : kSyncKinds) {
        insert_by_entity_key(maps, kind, "local", "cloud");
        insert_by_entity_key(maps, kind, "e", "E");
    }
    insert_by_entity_key(maps, "resource", "r1", "R1");
    return maps;
}

// Ids that stand for themselves, with one renamed pair of the kind `renamed` (or none).
EntityIdMappings mostly_same_mappings(std::string_view renamed) {
    EntityIdMappings maps;
    for (std::string_view kind : kSyncKinds) {
        insert_by_entity_key(maps, kind, "E", "E");
        insert_by_entity_key(maps, kind, kind == renamed ? "r1" : "R1", "R1");
    }
    return maps;
}

// The shortcut that writes a pulled entity as it came must agree with the full rewrite.
void same_as_full_rewrite(const RemoteEntity& pulled, const EntityIdMappings& maps) {
    const auto full = remap_payload_references(pulled, maps);
    const auto quick =
        remap_payload_references_unless_same(pulled, maps, renames_kind(maps, kKindResource));
    if (full.has_value() != quick.has_value()) std::abort();
    if (!full) {
        if (full.error() != quick.error()) std::abort();
        return;
    }
    if (!(*full == (*quick ? **quick : pulled))) std::abort();
}

void readable(const codec::Json& value) {
    (void)parse_rich_content_json(codec::json_value_text(value));
}

template <class P>
void decoded(const codec::Json& value) {
    (void)read_payload<P>(value);
}

template <class... P>
void fields_checked(const codec::Json& value) {
    const auto check = [&]<class R>() {
        if (const auto record = read_payload<R>(value)) (void)check_pulled_fields(*record);
    };
    (check.template operator()<P>(), ...);
}

// What a save derives of a question that decodes, and its fingerprint in the service's ids: one
// made again in ids that rename nothing is the one derived.
void derived(const codec::Json& value, const EntityIdMappings& renaming) {
    const auto question = read_payload<QuestionPayload>(value);
    if (!question) return;
    const auto draft = pulled_question_draft(*question);
    if (!draft) return;
    const std::vector<std::string> names = {"易错", "a b"};
    const DerivedQuestionTexts texts = derive_question_texts(*draft, names);
    codec::Json again = value;
    fingerprint_in_cloud_ids(again, renaming);
    if (!again.is_object() || !again.contains("exactFingerprintHex")) std::abort();
    codec::Json same = value;
    fingerprint_in_cloud_ids(same, EntityIdMappings{});
    if (same != value) std::abort();
    (void)texts;
}

// The local saves' rules over what decodes; a name they cleaned is clean.
void meets_local_rules(const codec::Json& value) {
    if (const auto question = read_payload<QuestionPayload>(value)) {
        const auto draft = pulled_question_draft(*question);
        for (std::string_view behavior : {"single_choice", "short_answer"}) {
            (void)check_pulled_question_content(*question, draft, behavior);
        }
    }
    fields_checked<TagPayload, SubjectPayload, ChapterPayload, QuestionTypePayload, ResourcePayload, QuestionPayload>(
        value);
    if (const auto tag = read_payload<TagPayload>(value)) {
        for (std::string_view kind : {kKindTag, kKindChapter, kKindSubject}) {
            const auto cleaned = pulled_taxonomy_name(kind, tag->name);
            if (!cleaned) continue;
            const auto again = pulled_taxonomy_name(kind, cleaned->name);
            if (!again || again->name != cleaned->name || again->key != cleaned->key) std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    static const EntityIdMappings maps = fixed_mappings();
    const std::string_view kind = kSyncKinds[data[0] % kSyncKinds.size()];
    const auto value = codec::parse_json(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    if (!value) return 0;

    decoded<QuestionTypePayload>(*value);
    decoded<SubjectPayload>(*value);
    decoded<ChapterPayload>(*value);
    decoded<TagPayload>(*value);
    decoded<ResourcePayload>(*value);
    decoded<QuestionPayload>(*value);
    meets_local_rules(*value);
    derived(*value, maps);
    if (value->is_object()) {
        if (auto options = value->find("defaultOptions"); options != value->end()) {
            (void)codec::read_json_text<std::vector<std::string>>(codec::json_value_text(*options));
        }
        for (const char* member : {"stem", "answer", "explanation"}) {
            if (auto content = value->find(member); content != value->end()) readable(*content);
        }
        if (auto options = value->find("options"); options != value->end() && options->is_array()) {
            for (const auto& option : *options) {
                if (option.is_object() && option.contains("content")) readable(option["content"]);
            }
        }
    }

    const RemoteEntity pulled{std::string(kind), "E", 1, 1, false, *value, payload_digest(*value)};
    static const std::array<EntityIdMappings, 3> same_maps = {
        mostly_same_mappings(""), mostly_same_mappings(kKindResource), mostly_same_mappings(kKindTag)};
    for (const auto& same : same_maps) same_as_full_rewrite(pulled, same);
    auto local = remap_payload_references(pulled, maps);
    if (!local) return 0;
    if (local->entityId != "e") std::abort();
    codec::Json outgoing = *local->payload;
    if (!remap_payload_references_for_push(outgoing, kind, "E", maps)) std::abort();
    const std::string canonical = codec::canonical_json_text(outgoing);
    const auto reparsed = codec::parse_json(canonical);
    if (!reparsed || codec::canonical_json_text(*reparsed) != canonical) std::abort();
    return 0;
}
