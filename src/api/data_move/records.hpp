/*
 * Defines the JSON shapes of the preview, the schedule request and its result. The preview's token
 * and roots come back in the request, where they are compared with the stored plan. Each codec()
 * ties the camel-case keys to the members, so a new member needs its own entry there.
 */
#pragma once
// What the data-move commands answer and take.
#include <cstdint>
#include <string>
#include <vector>

#include "api/codec.hpp"
#include "data_move/results.hpp"

namespace kevrano::api {

using data_move::DataMoveResultApi;

struct DataMovePreviewApi {
    std::string move_token;
    // In milliseconds, on the clock that recheck_plan reads; the plan is still accepted at this
    // exact value.
    std::int64_t expires_at = 0;
    std::string source_data_root;
    std::string target_data_root;
    // Measured on the source during preparation; the real figures come with
    // ScheduleDataMoveResultApi.
    std::uint64_t estimated_file_count = 0;
    std::uint64_t estimated_byte_size = 0;
    std::vector<std::string> warnings;
    bool requires_restart = true;

    static constexpr auto codec() {
        using P = DataMovePreviewApi;
        return codec::record<P>(
            "DataMovePreviewApi", codec::Strictness::strict, codec::field("moveToken", &P::move_token),
            codec::field("expiresAt", &P::expires_at), codec::field("sourceDataRoot", &P::source_data_root),
            codec::field("targetDataRoot", &P::target_data_root),
            codec::field("estimatedFileCount", &P::estimated_file_count),
            codec::field("estimatedByteSize", &P::estimated_byte_size), codec::field("warnings", &P::warnings),
            codec::field("requiresRestart", &P::requires_restart));
    }
};

struct ScheduleDataMoveRequestApi {
    std::string move_token;
    // Must repeat the preview's text exactly, or scheduling ends with confirmation_mismatch.
    std::string expected_source_data_root;
    std::string expected_target_data_root;
    // Starts as false, so consent has to be given explicitly; false is refused with
    // VALIDATION_ERROR.
    bool confirmed_keep_old_data = false;

    static constexpr auto codec() {
        using R = ScheduleDataMoveRequestApi;
        return codec::record<R>("ScheduleDataMoveRequestApi", codec::Strictness::strict,
                                codec::field("moveToken", &R::move_token),
                                codec::field("expectedSourceDataRoot", &R::expected_source_data_root),
                                codec::field("expectedTargetDataRoot", &R::expected_target_data_root),
                                codec::field("confirmedKeepOldData", &R::confirmed_keep_old_data));
    }
};

struct ScheduleDataMoveResultApi {
    // The same value as the move token of the request.
    std::string operation_id;
    std::string source_data_root;
    std::string target_data_root;
    // Counted while hashing the finished target, so it may differ from the estimate in the
    // preview.
    std::uint64_t copied_file_count = 0;
    std::uint64_t copied_byte_size = 0;
    bool requires_restart = true;

    static constexpr auto codec() {
        using R = ScheduleDataMoveResultApi;
        return codec::record<R>(
            "ScheduleDataMoveResultApi", codec::Strictness::strict, codec::field("operationId", &R::operation_id),
            codec::field("sourceDataRoot", &R::source_data_root), codec::field("targetDataRoot", &R::target_data_root),
            codec::field("copiedFileCount", &R::copied_file_count), codec::field("copiedByteSize", &R::copied_byte_size),
            codec::field("requiresRestart", &R::requires_restart));
    }
};

}  // namespace kevrano::api
