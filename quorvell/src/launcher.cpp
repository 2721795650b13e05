#include "launcher.hpp"

#ifdef _WIN32
#include <vector>

#include <windows.h>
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

// The system folder's cmd.exe, so that a cmd.exe lying in the program's or
// the current folder (which a bare "cmd" would find first) is never run.
std::optional<std::wstring> system_interpreter() {
    wchar_t folder[MAX_PATH];
    UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return std::nullopt;
    return std::wstring(folder, length) + L"\\cmd.exe";
}

// The null device, opened so that the interpreter inherits it as its three
// standard streams.
HANDLE open_null_device() {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                       OPEN_EXISTING, 0, nullptr);
}

// The interpreter's exit status, or none when it could not be started.
std::optional<DWORD> run_hidden(const std::wstring& interpreter, std::wstring command_line) {
    HANDLE null_device = open_null_device();
    if (null_device == INVALID_HANDLE_VALUE) return std::nullopt;

    // Only the null device is inherited, not whatever else of this process
    // happens to be inheritable.
    SIZE_T list_size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &list_size);
    std::vector<unsigned char> list_memory(list_size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_memory.data());
    std::optional<DWORD> status;
    if (InitializeProcThreadAttributeList(attributes, 1, 0, &list_size)) {
        if (UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, &null_device,
                                      sizeof null_device, nullptr, nullptr)) {
            STARTUPINFOEXW startup{};
            startup.StartupInfo.cb = sizeof startup;
            startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
            startup.StartupInfo.hStdInput = null_device;
            startup.StartupInfo.hStdOutput = null_device;
            startup.StartupInfo.hStdError = null_device;
            startup.lpAttributeList = attributes;
            PROCESS_INFORMATION process{};
            if (CreateProcessW(interpreter.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                               CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr,
                               &startup.StartupInfo, &process)) {
                CloseHandle(process.hThread);
                DWORD code = 0;
                if (WaitForSingleObject(process.hProcess, INFINITE) == WAIT_OBJECT_0 &&
                    GetExitCodeProcess(process.hProcess, &code))
                    status = code;
                CloseHandle(process.hProcess);
            }
        }
        DeleteProcThreadAttributeList(attributes);
    }
    CloseHandle(null_device);
    return status;
}

}  // namespace

// The empty title matters: start takes its first quoted argument as the
// window's title, and would then open nothing.
std::optional<std::wstring> start_command_line(const std::string& address) {
    auto wide = to_utf16(address);
    if (!wide) return std::nullopt;
    return L"cmd /c start \"\" \"" + *wide + L"\"";
}

// The command interpreter's start command opens the address with its
// default handler; the interpreter's status tells whether that worked. The
// UI thread waits only for the interpreter, not for the handler it starts.
bool SystemLauncher::open(const std::string& address) {
    auto interpreter = system_interpreter();
    auto command_line = start_command_line(address);
    if (!interpreter || !command_line) return false;
    auto status = run_hidden(*interpreter, *command_line);
    return status && *status == 0;
}

#else

// xdg-open is the desktop's default-handler starter. Outside a known desktop
// it may run the browser itself in the foreground, so it is not waited for on
// the calling (UI) thread: a thread of its own reaps it. True when it started.
bool SystemLauncher::open(const std::string& address) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd : {0, 1, 2}) posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDWR, 0);
    // Nothing else of ours goes with it: a browser that outlives us must not
    // hold our files, least of all the instrument's serial port, whose lock
    // it would keep and so refuse the next update the port.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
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
