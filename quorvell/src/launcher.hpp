#pragma once

#include <optional>
#include <string>

namespace quorvell {

// Opens a web address with the system's default handler, handing it over
// unchanged. On Windows it waits for the command interpreter that starts the
// handler: true when the interpreter ended with status 0. Elsewhere true when
// the handler's starter was started.
class Launcher {
public:
    virtual ~Launcher() = default;
    virtual bool open(const std::string& address) = 0;
};

class SystemLauncher final : public Launcher {
public:
    bool open(const std::string& address) override;
};

#ifdef _WIN32
// The command line that opens `address` (UTF-8): cmd /c start "" "address",
// in UTF-16. None when the address is not valid UTF-8.
std::optional<std::wstring> start_command_line(const std::string& address);
#endif

}  // namespace quorvell
