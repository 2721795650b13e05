#pragma once

// Windows only: how the launcher asks the shell to open an address.

#include <string>

#include <windows.h>
#include <shellapi.h>

namespace quorvell::windows_shell {

// The shell's call, ShellExecuteExW in the program; a test records the request.
using Execute = BOOL(WINAPI*)(SHELLEXECUTEINFOW*);

// Asks the shell to open `address` (UTF-8) with its default handler, the
// address handed over in UTF-16 and otherwise unchanged. True when the
// handler was started.
bool open_address(const std::string& address, Execute execute);

}  // namespace quorvell::windows_shell
