/*
 * Turns faults into their code texts and system errors into RestoreError values. The switch is
 * generated from the shared fault list, so a new entry there needs no edit here.
 */
#include "restore/errors.hpp"

#include "platform/positional_io.hpp"

namespace kevrano::restore {
namespace {

class RestoreFaultCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "kevrano.restore"; }
    std::string message(int value) const override { return std::string(restore_fault_code(static_cast<RestoreFault>(value))); }
};

}  // namespace

std::string_view restore_fault_code(RestoreFault fault) {
    switch (fault) {
#define KEVRANO_RESTORE_FAULT_CODE(name, code) \
    case RestoreFault::name:                   \
        return code;
        KEVRANO_RESTORE_FAULTS(KEVRANO_RESTORE_FAULT_CODE)
#undef KEVRANO_RESTORE_FAULT_CODE
    }
    // Reached only by a number outside the list, such as one cast from an int in message().
    return "RESTORE_IO_ERROR";
}

const std::error_category& restore_fault_category() {
    // One object for the whole program, since std::error_code compares categories by address.
    static const RestoreFaultCategory category;
    return category;
}

std::error_code make_error_code(RestoreFault fault) { return {static_cast<int>(fault), restore_fault_category()}; }

std::string error_text(const std::error_code& error) { return platform::explain_file_fault("restore", error); }

RestoreError restore_io_error(std::string_view label, const std::error_code& error) {
    return RestoreError{RestoreFault::io_error, std::string(label) + "：" + platform::explain_file_fault(label, error)};
}

}  // namespace kevrano::restore
