#include "api/cloud/sync/page_reader.hpp"

#include <algorithm>
#include <charconv>
#include <optional>
#include <utility>
#include <vector>

#include "api/cloud/sync/checks.hpp"
#include "api/cloud/sync/kinds.hpp"

namespace kevrano::api::cloud::sync {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Finds where values end without reading them: any depth, any token, so that a change the strict
// reader refuses can be stepped over to the next. It checks only what finding the end needs
// (brackets that pair, strings that close); the strict reader judges every piece it keeps.
class Scanner {
public:
    explicit Scanner(std::string_view text) : text_(text) {}

    void skip_space() {
        while (pos_ < text_.size() && is_space(text_[pos_])) ++pos_;
    }
    bool take(char c) {
        skip_space();
        if (pos_ >= text_.size() || text_[pos_] != c) return false;
        ++pos_;
        return true;
    }
    bool at(char c) {
        skip_space();
        return pos_ < text_.size() && text_[pos_] == c;
    }
    bool at_end() {
        skip_space();
        return pos_ >= text_.size();
    }

    // The text of the next value, or none when it does not end.
    std::optional<std::string_view> value() {
        skip_space();
        const std::size_t start = pos_;
        std::vector<char> open;
        do {
            if (pos_ >= text_.size()) return std::nullopt;
            const char c = text_[pos_];
            if (c == '"') {
                if (!string_end()) return std::nullopt;
                continue;
            }
            if (c == '{' || c == '[') {
                open.push_back(c == '{' ? '}' : ']');
            } else if (c == '}' || c == ']') {
                if (open.empty() || open.back() != c) return std::nullopt;
                open.pop_back();
            } else if (open.empty()) {
                // A bare word (a number, a literal or anything else) ends where the value would.
                while (pos_ < text_.size() && !is_space(text_[pos_]) && text_[pos_] != ',' && text_[pos_] != '}' &&
                       text_[pos_] != ']' && text_[pos_] != ':' && text_[pos_] != '"' && text_[pos_] != '{' &&
                       text_[pos_] != '[') {
                    ++pos_;
                }
                if (pos_ == start) return std::nullopt;
                break;
            }
            ++pos_;
        } while (!open.empty());
        return text_.substr(start, pos_ - start);
    }

private:
    // Past the closing quotation mark of the string that starts here.
    bool string_end() {
        for (++pos_; pos_ < text_.size(); ++pos_) {
            if (text_[pos_] == '\\') {
                ++pos_;
            } else if (text_[pos_] == '"') {
                ++pos_;
                return true;
            }
        }
        return false;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

// The members of the object that `text` is, each value as text, in their order; none when it is
// no object whose ends can be found.
std::optional<std::vector<std::pair<std::string, std::string_view>>> object_members(std::string_view text) {
    Scanner scan(text);
    if (!scan.take('{')) return std::nullopt;
    std::vector<std::pair<std::string, std::string_view>> members;
    if (scan.take('}')) return scan.at_end() ? std::optional(std::move(members)) : std::nullopt;
    do {
        if (!scan.at('"')) return std::nullopt;
        const auto key_text = scan.value();
        if (!key_text) return std::nullopt;
        auto key = codec::read_json_text<std::string>(*key_text);
        if (!key || !scan.take(':')) return std::nullopt;
        const auto value = scan.value();
        if (!value) return std::nullopt;
        members.emplace_back(std::move(*key), *value);
    } while (scan.take(','));
    if (!scan.take('}') || !scan.at_end()) return std::nullopt;
    return members;
}

std::optional<std::vector<std::string_view>> array_elements(std::string_view text) {
    Scanner scan(text);
    if (!scan.take('[')) return std::nullopt;
    std::vector<std::string_view> elements;
    if (scan.take(']')) return scan.at_end() ? std::optional(std::move(elements)) : std::nullopt;
    do {
        const auto value = scan.value();
        if (!value) return std::nullopt;
        elements.push_back(*value);
    } while (scan.take(','));
    if (!scan.take(']') || !scan.at_end()) return std::nullopt;
    return elements;
}

// Whether an integer written without fraction or exponent lies past 64 bits: the reader holds it
// as the nearest double, so its digest cannot be the one the service took of its digits.
bool holds_long_integer(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == '"') {
            for (++i; i < text.size() && text[i] != '"'; ++i) {
                if (text[i] == '\\') ++i;
            }
            ++i;
            continue;
        }
        if (c != '-' && (c < '0' || c > '9')) {
            ++i;
            continue;
        }
        std::size_t end = i + 1;
        bool integral = true;
        while (end < text.size() && (text[end] == '.' || text[end] == 'e' || text[end] == 'E' || text[end] == '+' ||
                                     text[end] == '-' || (text[end] >= '0' && text[end] <= '9'))) {
            if (text[end] == '.' || text[end] == 'e' || text[end] == 'E') integral = false;
            ++end;
        }
        const std::string_view word = text.substr(i, end - i);
        if (integral) {
            std::uint64_t unsigned_value = 0;
            std::int64_t signed_value = 0;
            const char* first = word.data();
            const char* last = word.data() + word.size();
            const bool fits = word.front() == '-' ? std::from_chars(first, last, signed_value).ec == std::errc()
                                                  : std::from_chars(first, last, unsigned_value).ec == std::errc();
            if (!fits && word != "-") return true;
        }
        i = end;
    }
    return false;
}

// What could not be held, in the words a teacher reads, from the strict reader's own fault.
std::string unheld_reason(std::string_view fault) {
    const auto says = [&](std::string_view words) { return fault.find(words) != std::string_view::npos; };
    if (says("recursion limit")) return std::string(kTooDeep);
    if (says("number out of range")) return std::string(kNumberOutOfRange);
    if (says("expected value") || says("expected ident") || says("invalid number")) return std::string(kNotANumber);
    if (says("surrogate") || says("hex escape") || says("unicode") || says("invalid escape")) {
        return std::string(kBadText);
    }
    return std::string(kUnreadable);
}

// The entity a change names as far as its members read one by one, the payload left out.
RemoteEntity named_entity(std::string_view element) {
    RemoteEntity entity;
    const auto members = object_members(element);
    if (!members) return entity;
    for (const auto& [key, text] : *members) {
        if (key == "entityKind" || key == "entityId" || key == "contentHash") {
            auto value = codec::read_json_text<std::string>(text);
            if (!value) continue;
            std::string& into =
                key == "entityKind" ? entity.entityKind : key == "entityId" ? entity.entityId : entity.contentHash;
            into = std::move(*value);
        } else if (key == "revision" || key == "changeCursor") {
            if (auto value = codec::read_json_text<std::int64_t>(text)) {
                (key == "revision" ? entity.revision : entity.changeCursor) = *value;
            }
        } else if (key == "deleted") {
            if (auto value = codec::read_json_text<bool>(text)) entity.deleted = *value;
        }
    }
    return entity;
}

// One entity read alone, `depth` as deep as it lies in its answer: the entity, or what of it
// could be named and why it cannot be held.
std::expected<RemoteEntity, UnheldChange> read_entity_apart(std::string_view element, int depth) {
    auto entity = codec::read_json_text<RemoteEntity>(element, codec::kTextDepthLimit - depth);
    if (entity && !holds_long_integer(element)) return std::move(*entity);
    return std::unexpected(UnheldChange{named_entity(element),
                                        entity ? std::string(kNumberOutOfRange) : unheld_reason(entity.error()),
                                        entity ? "an integer past 64 bits" : entity.error()});
}

void read_change(std::string_view element, PullResponse& page) {
    auto entity = read_entity_apart(element, 2);
    if (entity) {
        page.changes.push_back(std::move(*entity));
        return;
    }
    entity.error().before = page.changes.size();
    page.unheld.push_back(std::move(entity.error()));
}

// One result of a push answer, its members read one by one as the strict reader reads them, the
// service's version set apart when it cannot be held.
std::expected<PushResult, std::string> read_push_result(std::string_view element) {
    const auto members = object_members(element);
    if (!members) return std::unexpected("a result is no object");
    PushResult result;
    bool id = false, status = false, current = false;
    for (const auto& [key, value] : *members) {
        bool* seen = key == "mutationId" ? &id : key == "status" ? &status : key == "current" ? &current : nullptr;
        if (!seen) continue;
        if (*seen) return std::unexpected("duplicate field `" + key + "`");
        *seen = true;
        if (key == "current") {
            if (value == "null") continue;
            auto entity = read_entity_apart(value, 3);
            if (entity) {
                result.current = std::move(*entity);
            } else {
                result.unheld = std::move(entity.error());
            }
            continue;
        }
        auto text = codec::read_json_text<std::string>(value);
        if (!text) return std::unexpected("`" + key + "`: " + text.error());
        (key == "mutationId" ? result.mutationId : result.status) = std::move(*text);
    }
    if (!id || !status) return std::unexpected("missing field");
    return result;
}

// Whether a version the strict reader took is not the one the service sent: an integer past 64
// bits held as the nearest double no longer has the service's digest.
bool any_digest_mismatch(const PushResponse& answer) {
    return std::ranges::any_of(answer.results, [](const PushResult& result) {
        if (!result.current) return false;
        const auto verified = verify_remote_content_hash(*result.current);
        return !verified && is_digest_mismatch(verified.error());
    });
}

}  // namespace

std::expected<PullResponse, std::string> read_pull_page_apart(std::string_view text) {
    const auto members = object_members(text);
    if (!members) return std::unexpected("the page is no object");
    PullResponse page;
    bool changes = false, next_cursor = false, has_more = false;
    for (const auto& [key, value] : *members) {
        bool* seen = key == "changes" ? &changes : key == "nextCursor" ? &next_cursor : key == "hasMore" ? &has_more
                                                                                                        : nullptr;
        if (!seen) continue;
        if (*seen) return std::unexpected("duplicate field `" + key + "`");
        *seen = true;
        if (key == "changes") {
            const auto elements = array_elements(value);
            if (!elements) return std::unexpected("`changes` is no list");
            for (const std::string_view element : *elements) read_change(element, page);
        } else if (key == "nextCursor") {
            auto cursor = codec::read_json_text<std::int64_t>(value);
            if (!cursor) return std::unexpected("`nextCursor`: " + cursor.error());
            page.nextCursor = *cursor;
        } else {
            auto more = codec::read_json_text<bool>(value);
            if (!more) return std::unexpected("`hasMore`: " + more.error());
            page.hasMore = *more;
        }
    }
    if (!changes || !next_cursor || !has_more) return std::unexpected("missing field");
    return page;
}

std::expected<PullResponse, std::string> read_pull_page_text(std::string_view text) {
    auto page = codec::read_json_text<PullResponse>(text);
    if (page) return page;
    auto apart = read_pull_page_apart(text);
    if (!apart) return std::unexpected(std::move(page.error()));
    return apart;
}

std::expected<PushResponse, std::string> read_push_answer_apart(std::string_view text) {
    const auto members = object_members(text);
    if (!members) return std::unexpected("the answer is no object");
    PushResponse answer;
    bool results = false;
    for (const auto& [key, value] : *members) {
        if (key != "results") continue;
        if (results) return std::unexpected("duplicate field `results`");
        results = true;
        const auto elements = array_elements(value);
        if (!elements) return std::unexpected("`results` is no list");
        for (const std::string_view element : *elements) {
            auto result = read_push_result(element);
            if (!result) return std::unexpected(std::move(result.error()));
            answer.results.push_back(std::move(*result));
        }
    }
    if (!results) return std::unexpected("missing field");
    return answer;
}

std::expected<PushResponse, std::string> read_push_answer_text(std::string_view text) {
    auto answer = codec::read_json_text<PushResponse>(text);
    if (answer && !any_digest_mismatch(*answer)) return answer;
    auto apart = read_push_answer_apart(text);
    if (!apart) return answer ? std::move(answer) : std::unexpected(std::move(answer.error()));
    return apart;
}

}  // namespace kevrano::api::cloud::sync
