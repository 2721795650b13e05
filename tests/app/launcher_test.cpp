#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "launcher.hpp"
#include "support/child_process.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string read(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A browser that stays in the foreground until the test lets it go must not
// hold the caller (the window's thread) meanwhile.
TEST(SystemLauncher, OpensTheAddressWithoutWaitingForTheBrowser) {
    fs::path bin = fs::temp_directory_path() / ("quorvell-launcher-" + std::to_string(getpid()));
    fs::remove_all(bin);
    fs::create_directories(bin);
    const fs::path seen = bin / "seen", release = bin / "release";
    {
        std::ofstream script(bin / "xdg-open");
        script << "#!/bin/sh\n"
               << "echo \"$1\" > '" << seen.string() << "'\n"
               << "i=0; while [ ! -e '" << release.string() << "' ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i+1)); done\n"
               << "[ -e '" << release.string() << "' ] && echo released >> '" << seen.string() << "'\n";
    }
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);

    quorvell::SystemLauncher launcher;
    EXPECT_TRUE(launcher.open("https://example.invalid/notes/"));
    std::ofstream(release).put('\n');  // only now may the "browser" end
    EXPECT_TRUE(quorvell::testing::eventually([&] { return read(seen).find("released") != std::string::npos; }, 20s))
        << "the launcher waited for the browser: " << read(seen);
    EXPECT_EQ(read(seen).substr(0, read(seen).find('\n')), "https://example.invalid/notes/");

    setenv("PATH", old_path.c_str(), 1);
    fs::remove_all(bin);
}

}  // namespace
