#pragma once
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "api/cloud/records.hpp"
#include "api/cloud/sync/apply.hpp"
#include "api/error.hpp"
#include "db/sqlite.hpp"

namespace kevrano::api::cloud::sync {

// What each change of a page takes from its payload alone (the text stored as its synchronised
// payload; a question's record, checks and stored texts), made for the whole page at once on every
// core before its changes are decided one by one.
class PreparedChanges {
public:
    PreparedChanges() = default;
    // `texts` are the changes' canonical payload texts made already, in their order (or none).
    PreparedChanges(std::span<const RemoteEntity> changes, const QuestionTypeBehaviors& behaviors,
                    std::span<const std::optional<std::string>> texts = {});

    // None for a change from elsewhere, or one not made ahead.
    const std::optional<std::string>* synced_text(const RemoteEntity& change) const {
        const auto i = index(change);
        return i && texts_[*i] ? &*texts_[*i] : nullptr;
    }
    const PreparedQuestion* question(const RemoteEntity& change) const {
        const auto i = index(change);
        return i && questions_[*i] ? &*questions_[*i] : nullptr;
    }

private:
    std::optional<std::size_t> index(const RemoteEntity& change) const {
        if (changes_.empty() || &change < changes_.data() || &change >= changes_.data() + changes_.size()) {
            return std::nullopt;
        }
        return static_cast<std::size_t>(&change - changes_.data());
    }

    std::span<const RemoteEntity> changes_;
    std::vector<std::optional<std::optional<std::string>>> texts_;
    std::vector<std::optional<PreparedQuestion>> questions_;
};

// The page's changes made ahead with the question types the bank holds.
ApiResult<PreparedChanges> prepare_changes(db::Connection& connection, std::span<const RemoteEntity> changes,
                                           std::span<const std::optional<std::string>> texts = {});

}  // namespace kevrano::api::cloud::sync
