#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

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

// A folder of its own, first on PATH, holding a fake xdg-open whose script
// body the test gives; it records what it sees in `seen`.
class FakeXdgOpen : public ::testing::Test {
protected:
    void install(const std::string& body) {
        fs::remove_all(bin);
        fs::create_directories(bin);
        {
            std::ofstream script(bin / "xdg-open");
            script << "#!/bin/sh\n" << body;
        }
        fs::permissions(bin / "xdg-open", fs::perms::owner_all);
        setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);
    }
    void TearDown() override {
        setenv("PATH", old_path.c_str(), 1);
        fs::remove_all(bin);
    }

    const fs::path bin = fs::temp_directory_path() / ("quorvell-launcher-" + std::to_string(getpid()));
    const fs::path seen = bin / "seen";
    const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
};

// A browser that stays in the foreground until the test lets it go must not
// hold the caller (the window's thread) meanwhile.
TEST_F(FakeXdgOpen, OpensTheAddressWithoutWaitingForTheBrowser) {
    const fs::path release = bin / "release";
    install("echo \"$1\" > '" + seen.string() + "'\n" +
            "i=0; while [ ! -e '" + release.string() + "' ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i+1)); done\n" +
            "[ -e '" + release.string() + "' ] && echo released >> '" + seen.string() + "'\n");

    quorvell::SystemLauncher launcher;
    EXPECT_TRUE(launcher.open("https://example.invalid/notes/"));
    std::ofstream(release).put('\n');  // only now may the "browser" end
    EXPECT_TRUE(quorvell::testing::eventually([&] { return read(seen).find("released") != std::string::npos; }, 20s))
        << "the launcher waited for the browser: " << read(seen);
    EXPECT_EQ(read(seen).substr(0, read(seen).find('\n')), "https://example.invalid/notes/");
}

// The browser gets none of the program's open files: one that outlived an
// update would otherwise go on holding what the program had open then (the
// instrument's serial port among them).
TEST_F(FakeXdgOpen, HandsTheBrowserNoneOfTheProgramsFiles) {
    install("for f in /proc/$$/fd/*; do readlink \"$f\"; done > '" + seen.string() + ".part'\n" +
            "mv '" + seen.string() + ".part' '" + seen.string() + "'\n");
    const fs::path held = bin / "held-by-the-program";
    std::ofstream(held).put('\n');
    const int descriptor = ::open(held.c_str(), O_RDONLY);  // inheritable, as libraries open files
    ASSERT_GE(descriptor, 0);

    quorvell::SystemLauncher launcher;
    EXPECT_TRUE(launcher.open("https://example.invalid/"));
    EXPECT_TRUE(quorvell::testing::eventually([&] { return fs::exists(seen); }, 20s));
    ::close(descriptor);
    EXPECT_EQ(read(seen).find(held.string()), std::string::npos) << read(seen);
    EXPECT_NE(read(seen).find("/dev/null"), std::string::npos) << read(seen);
}

}  // namespace
