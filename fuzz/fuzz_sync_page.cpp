// A pulled page and a push answer as the service sends them: the wire reader, the page check, the per-entity helpers
// and the order of application. A page that passes must hold only entities that pass on their
// own, and sorting it must keep every change and order them by kind.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "api/cloud/records.hpp"
#include "api/cloud/sync/checks.hpp"
#include "api/cloud/sync/kinds.hpp"
#include "api/cloud/sync/page_reader.hpp"

namespace {

using namespace kevrano::api;
using namespace kevrano::api::cloud;
using namespace kevrano::api::cloud::sync;

void check_page(PullResponse page, std::int64_t request_cursor) {
    const bool good = validate_pull_page(page, request_cursor).has_value();
    for (const RemoteEntity& change : page.changes) {
        const bool entity_good = verify_remote_content_hash(change).has_value();
        if (good && !entity_good) std::abort();
        (void)required_payload_string(change, "nameKey");
        const auto digest = decode_content_hash(change.contentHash);
        if (entity_good && !digest) std::abort();  // a good entity's hash is 64 hex digits
    }
    if (!good) return;
    const std::size_t count = page.changes.size();
    sort_by_entity_kind(page.changes);
    if (page.changes.size() != count) std::abort();
    for (std::size_t i = 1; i < count; ++i) {
        if (sync_kind_rank(page.changes[i - 1]) > sync_kind_rank(page.changes[i])) std::abort();
    }
}

// Read change by change, a page the strict reader takes holds the same changes in the same order,
// those it could not hold exactly set apart in their places; and the tolerant reader reads what
// the strict one refuses without ever taking more than the page's own members.
void check_apart(std::string_view text, const std::optional<PullResponse>& strict) {
    const auto apart = read_pull_page_apart(text);
    const auto either = read_pull_page_text(text);
    if (strict && !either) std::abort();
    if (!apart) return;
    if (strict) {
        if (apart->nextCursor != strict->nextCursor || apart->hasMore != strict->hasMore) std::abort();
        if (apart->changes.size() + apart->unheld.size() != strict->changes.size()) std::abort();
    }
    std::size_t before = 0;
    for (const UnheldChange& unheld : apart->unheld) {
        if (unheld.before < before || unheld.before > apart->changes.size() || unheld.entity.payload) std::abort();
        before = unheld.before;
    }
    for (std::int64_t cursor : {std::int64_t{0}, apart->nextCursor}) {
        if (validate_pull_page(*apart, cursor)) check_page(*apart, cursor);
    }
}

// A push answer read result by result holds the strict reader's results in their order, and a
// result carries the service's version or that version set apart, never both, never a payload.
void check_push_answer(std::string_view text) {
    const auto strict = codec::read_json_text<PushResponse>(text);
    const auto apart = read_push_answer_apart(text);
    const auto either = read_push_answer_text(text);
    if (strict && !either) std::abort();
    if (!apart) return;
    if (strict && apart->results.size() != strict->results.size()) std::abort();
    for (std::size_t i = 0; i < apart->results.size(); ++i) {
        const PushResult& result = apart->results[i];
        if ((result.current && result.unheld) || (result.unheld && result.unheld->entity.payload)) std::abort();
        if (strict && (result.mutationId != strict->results[i].mutationId ||
                       result.status != strict->results[i].status)) {
            std::abort();
        }
        if (result.current) (void)verify_remote_content_hash(*result.current);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::optional<PullResponse> strict;
    if (auto page = codec::read_json_text<PullResponse>(text)) {
        check_page(*page, 0);
        check_page(*page, page->nextCursor);
        if (!page->changes.empty()) check_page(*page, page->changes.front().changeCursor - 1);
        strict = std::move(*page);
    }
    check_apart(text, strict);
    check_push_answer(text);
    if (auto stored = conflict_record_corrupted("tag", "t", text)) {
        if (!verify_remote_content_hash(*stored)) std::abort();
    }
    return 0;
}
