/*
 * Gives each fault its code text and ties the faults to std::error_code. The switch is generated
 * from KEVRANO_DATA_MOVE_FAULTS, so a new list entry needs no edit here.
 */
#include "data_move/errors.hpp"

namespace kevrano::data_move {
namespace {

class DataMoveFaultCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "kevrano.data_move"; }
    std::string message(int value) const override {
        return std::string(data_move_fault_code(static_cast<DataMoveFault>(value)));
    }
};

}  // namespace

std::string_view data_move_fault_code(DataMoveFault fault) {
    switch (fault) {
#define KEVRANO_DATA_MOVE_FAULT_CODE(name, code) \
    case DataMoveFault::name:                    \
        return code;
        KEVRANO_DATA_MOVE_FAULTS(KEVRANO_DATA_MOVE_FAULT_CODE)
#undef KEVRANO_DATA_MOVE_FAULT_CODE
    }
    // Reached by a number outside the enum, which message(int) can pass on because it casts
    // whatever integer it receives.
    return "DATA_MOVE_IO_ERROR";
}

const std::error_category& data_move_fault_category() {
    // Error categories compare by address, so one shared instance has to serve every caller.
    static const DataMoveFaultCategory category;
    return category;
}

std::error_code make_error_code(DataMoveFault fault) { return {static_cast<int>(fault), data_move_fault_category()}; }

}  // namespace kevrano::data_move
