#include "data_move/errors.hpp"

namespace kevrano::data_move {
namespace {

class DataMoveFaultCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "kevrano.data_move"; }
    std::string message(int value) const override {
        switch (static_cast<DataMoveFault>(value)) {
            case DataMoveFault::io_error:
                return "the data root could not be read";
            case DataMoveFault::directory_invalid:
                return "not a safe real folder";
            case DataMoveFault::location_database_missing:
                return "the configured data root has no database";
            case DataMoveFault::location_database_invalid:
                return "the configured data root has no usable database";
            case DataMoveFault::location_state_invalid:
                return "the data location records cannot be read";
            case DataMoveFault::fallback_missing:
                return "the failed move has no previous data root";
            case DataMoveFault::state_commit_failed:
                return "the data move state could not be recorded";
        }
        return "unknown data move failure";
    }
};

}  // namespace

const std::error_category& data_move_fault_category() {
    static const DataMoveFaultCategory category;
    return category;
}

std::error_code make_error_code(DataMoveFault fault) { return {static_cast<int>(fault), data_move_fault_category()}; }

}  // namespace kevrano::data_move
