#pragma once

#include <string>

namespace quorvell {

// Opens a web address with the system's default handler; waits for the
// handler's starter to finish. True when it started and ended with status 0.
class Launcher {
public:
    virtual ~Launcher() = default;
    virtual bool open(const std::string& address) = 0;
};

class SystemLauncher final : public Launcher {
public:
    bool open(const std::string& address) override;
};

}  // namespace quorvell
