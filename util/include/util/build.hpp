#pragma once

#include <cstdint>

namespace util::build {

// Where data of `size` bytes goes so that it ends as near the end of a flash
// of `flash_size` bytes as `align` allows. Data larger than the flash and an
// alignment of 0 are fatal errors of the calling thread.
std::uint64_t flash_offset_at_end(std::uint64_t size, std::uint64_t flash_size, std::uint64_t align);

}  // namespace util::build
