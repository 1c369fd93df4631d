// The readers of the restore's state files and of the schedule request: whatever reads must
// write and read again to the same text, and the token check must hold for any operation id.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "api/restore/records.hpp"
#include "restore/workflow/maintenance_area.hpp"
#include "restore/workflow/records.hpp"
#include "restore/workflow/state_files.hpp"
#include "record_round_trip.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kevrano;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    fuzz::round_trip<restore::RestorePlanFile>(text);
    fuzz::round_trip<restore::ActiveRestoreJournal>(text);
    fuzz::round_trip<restore::RestoreResultApi>(text);
    fuzz::round_trip<api::ScheduleRestoreRequestApi>(text);
    if (const auto journal = base::codec::read_json_text<restore::ActiveRestoreJournal>(text)) {
        // A token that passes is its own canonical text.
        if (const auto token = restore::validate_restore_token(journal->operation_id);
            token && *token != journal->operation_id)
            std::abort();
    }
    if (size <= restore::kRestoreStateMaxBytes) (void)restore::validate_restore_token(text);
    return 0;
}
