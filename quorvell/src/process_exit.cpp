/*
 * Ends the process at once with the given status, through the platform's own exit call.
 */
#include "process_exit.hpp"

#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#endif

namespace quorvell {

void SystemProcessExit::exit(int status) {
#ifdef _WIN32
    ExitProcess(static_cast<UINT>(status));
#else
    std::_Exit(status);
#endif
}

}  // namespace quorvell
