#include "launcher.hpp"

#ifdef _WIN32
#include <optional>

#include <objbase.h>

#include "windows_shell.hpp"
#else
#include <cerrno>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace quorvell {

#ifdef _WIN32

namespace {

std::optional<std::wstring> to_utf16(const std::string& text) {
    if (text.empty()) return std::wstring();
    int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                                    nullptr, 0);
    if (units <= 0) return std::nullopt;
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), wide.data(),
                        units);
    return wide;
}

}  // namespace

namespace windows_shell {

// The shell hands the address to the default handler as it stands. The
// command interpreter's start command would expand %NAME% in it, even inside
// quotes, and would need a console of its own.
bool open_address(const std::string& address, Execute execute) {
    auto wide = to_utf16(address);
    if (!wide) return false;
    // The shell may call on COM objects; this thread may or may not have
    // joined an apartment already (the window's thread has).
    HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    SHELLEXECUTEINFOW request{};
    request.cbSize = sizeof request;
    // No error dialogs (a failure is only reported), done before returning,
    // and no SEE_MASK_DOENVSUBST: nothing in the address is expanded.
    request.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
    request.lpVerb = L"open";
    request.lpFile = wide->c_str();
    request.nShow = SW_SHOWNORMAL;
    bool started = execute(&request) != FALSE;
    if (SUCCEEDED(com)) CoUninitialize();
    return started;
}

}  // namespace windows_shell

// True when the handler was started.
bool SystemLauncher::open(const std::string& address) {
    return windows_shell::open_address(address, ShellExecuteExW);
}

#else

// xdg-open is the desktop's default-handler starter. Outside a known desktop
// it may run the browser itself in the foreground, so it is not waited for on
// the calling (UI) thread: a thread of its own reaps it. True when it started.
bool SystemLauncher::open(const std::string& address) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd : {0, 1, 2}) posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDWR, 0);
    std::string program = "xdg-open";
    std::string argument = address;
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t child = 0;
    int spawned = posix_spawnp(&child, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return false;
    std::thread([child] {
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

#endif

}  // namespace quorvell
