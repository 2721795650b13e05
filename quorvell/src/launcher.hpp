#pragma once

#include <string>

namespace quorvell {

// Opens a web address with the system's default handler, handing it over
// unchanged. True when the handler (or its starter) was started.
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
