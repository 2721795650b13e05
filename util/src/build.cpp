#include "util/build.hpp"

#include <kelto_core/fatal_error.hpp>

namespace util::build {

std::uint64_t flash_offset_at_end(std::uint64_t size, std::uint64_t flash_size, std::uint64_t align) {
    if (size > flash_size) kelto_core::raise_fatal("assertion failed: size <= flash_size");
    // A division by zero would end the whole process, not just this thread.
    if (align == 0) kelto_core::raise_fatal("attempt to calculate the remainder with a divisor of zero");
    const std::uint64_t room = flash_size - size;
    return room - room % align;
}

}  // namespace util::build
