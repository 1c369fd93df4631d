// The readers of the data move's state files and of the schedule request: whatever reads must
// write and read again to the same text; the record rules and the token check must hold for it.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "api/data_move/records.hpp"
#include "data_move/checks.hpp"
#include "data_move/location_records.hpp"
#include "data_move/state_files.hpp"
#include "record_round_trip.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kevrano;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    fuzz::round_trip<data_move::DataMovePlanFile>(text);
    fuzz::round_trip<data_move::LocationRecord>(text);
    fuzz::round_trip<api::ScheduleDataMoveRequestApi>(text);
    if (const auto record = data_move::parse_location_record(text)) {
        (void)data_move::is_valid_location_record(*record);
        (void)data_move::location_record_file_name(record->created_at, record->record_id);
        // A token that passes is its own canonical text.
        if (const auto token = data_move::check_move_token(record->operation_id);
            token && *token != record->operation_id)
            std::abort();
    }
    if (const auto plan = data_move::parse_data_move_plan(text)) {
        (void)data_move::check_data_move_plan(*plan, plan->move_token);
        (void)data_move::check_recordable_path(plan->target_data_root, "目标数据目录");
    }
    return 0;
}
