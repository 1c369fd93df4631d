#include "platform/descriptor.hpp"

#include <unistd.h>

namespace kevrano::platform {

int Descriptor::reset() {
    if (fd_ < 0) {
        return 0;
    }
    // Linux releases the descriptor even when close reports EINTR, so it is never retried.
    return ::close(std::exchange(fd_, -1));
}

}  // namespace kevrano::platform
