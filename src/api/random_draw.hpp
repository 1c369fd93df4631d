#pragma once
// Random draw: counting what a pool of questions holds per type, and drawing questions from it at
// random (SQLite's RANDOM()). Both commands only read.
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "api/codec.hpp"
#include "api/commands.hpp"
#include "api/error.hpp"
#include "api/questions/records.hpp"
#include "db/pool.hpp"
#include "db/sqlite.hpp"

namespace kevrano::api {

inline constexpr std::uint32_t kRandomDrawLimit = 1000;

struct RandomDrawScopeApi {
    std::vector<std::string> subject_ids;
    std::vector<std::string> chapter_ids;
    std::vector<std::string> tag_ids;
    std::string tag_match_mode = "all";
    std::vector<std::string> excluded_question_ids;

    static constexpr auto codec() {
        using T = RandomDrawScopeApi;
        constexpr codec::FieldOptions defaulted{.presence = codec::Presence::defaulted};
        return codec::record<T>(
            "RandomDrawScopeApi", codec::Strictness::strict, codec::field("subjectIds", &T::subject_ids, defaulted),
            codec::field("chapterIds", &T::chapter_ids, defaulted), codec::field("tagIds", &T::tag_ids, defaulted),
            codec::field("tagMatchMode", &T::tag_match_mode, defaulted),
            codec::field("excludedQuestionIds", &T::excluded_question_ids, defaulted));
    }
};

struct RandomDrawRequestApi {
    RandomDrawScopeApi scope;
    std::string count_mode;
    std::uint32_t total_count = 0;
    std::map<std::string, std::uint32_t> question_type_counts;

    static constexpr auto codec() {
        using T = RandomDrawRequestApi;
        constexpr codec::FieldOptions defaulted{.presence = codec::Presence::defaulted};
        return codec::record<T>("RandomDrawRequestApi", codec::Strictness::strict, codec::field("scope", &T::scope),
                                codec::field("countMode", &T::count_mode),
                                codec::field("totalCount", &T::total_count, defaulted),
                                codec::field("questionTypeCounts", &T::question_type_counts, defaulted));
    }
};

struct RandomDrawAvailabilityApi {
    std::uint32_t available_total = 0;
    std::map<std::string, std::uint32_t> available_by_type;

    static constexpr auto codec() {
        using T = RandomDrawAvailabilityApi;
        return codec::record<T>("RandomDrawAvailabilityApi", codec::Strictness::lenient,
                                codec::field("availableTotal", &T::available_total),
                                codec::field("availableByType", &T::available_by_type));
    }
};

std::string write_random_draw_availability_api(const RandomDrawAvailabilityApi& availability);

ApiResult<void> validate_draw_id_list(std::span<const std::string> ids, std::string_view label, std::size_t limit);
ApiResult<void> validate_random_draw_scope(const RandomDrawScopeApi& scope);
// Appends the pool's conditions to a statement whose text ends in "WHERE 1 = 1".
void push_random_draw_filters(db::StatementBuilder& query, const RandomDrawScopeApi& scope);
ApiResult<std::vector<std::string>> draw_question_ids(db::ConnectionPool& pool, const RandomDrawScopeApi& scope,
                                                      std::optional<std::string_view> type, std::uint32_t limit);
// The questions in draw order; DATABASE_ERROR when one of the drawn ids has no question.
ApiResult<std::vector<QuestionApi>> order_drawn_questions(std::span<const std::string> drawn,
                                                          std::vector<QuestionApi> questions);

ApiResult<RandomDrawAvailabilityApi> analyze_random_draw(const CommandEnv& env, RandomDrawScopeApi scope);
ApiResult<std::vector<QuestionApi>> draw_random_questions(const CommandEnv& env, RandomDrawRequestApi request);

std::span<const CommandEntry> random_draw_commands();

}  // namespace kevrano::api
