/*
 * Gives each thread a number on its first call, counting up from 1.
 */
#include "ui_handle.hpp"

#include <atomic>

namespace quorvell {

std::uint64_t current_thread_id() {
    static std::atomic<std::uint64_t> next{1};
    thread_local const std::uint64_t id = next.fetch_add(1);
    return id;
}

}  // namespace quorvell
