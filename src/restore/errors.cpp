#include "restore/errors.hpp"

namespace kevrano::restore {
namespace {

class RestoreFaultCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "kevrano.restore"; }
    std::string message(int value) const override {
        switch (static_cast<RestoreFault>(value)) {
            case RestoreFault::database_identity_mismatch:
                return "the backup database is not the one expected";
            case RestoreFault::journal_version_unsupported:
                return "the pending restore has an unsupported version";
        }
        return "unknown restore failure";
    }
};

}  // namespace

const std::error_category& restore_fault_category() {
    static const RestoreFaultCategory category;
    return category;
}

std::error_code make_error_code(RestoreFault fault) { return {static_cast<int>(fault), restore_fault_category()}; }

}  // namespace kevrano::restore
