// The launcher on Windows (run under Wine): the command line it hands the
// command interpreter, and what the interpreter's start command then hands
// the registered handler of the address's scheme, here a recorder standing in
// for a browser.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <windows.h>

#include "launcher.hpp"
#include "support/temp_folder.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The program's two addresses.
constexpr const char* WEBSITE = "https://www.tavelmorrance.com/";
constexpr const char* RELEASE_NOTES = "https://www.tavelmorrance.com/korvanta-6-firmware-release-notes/";

TEST(WindowsLauncher, StartCommandLine) {
    struct Case {
        const char* address;
        const wchar_t* command_line;
    };
    const Case cases[] = {
        {WEBSITE, L"cmd /c start \"\" \"https://www.tavelmorrance.com/\""},
        {RELEASE_NOTES, L"cmd /c start \"\" \"https://www.tavelmorrance.com/korvanta-6-firmware-release-notes/\""},
    };
    for (const auto& c : cases) {
        auto line = quorvell::start_command_line(c.address);
        ASSERT_TRUE(line) << c.address;
        EXPECT_EQ(*line, c.command_line);
    }
    EXPECT_FALSE(quorvell::start_command_line("https://example.invalid/\xff")) << "not UTF-8";
}

fs::path this_program_folder() {
    std::wstring name(MAX_PATH, L'\0');
    DWORD length = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    name.resize(length);
    return fs::path(name).parent_path();
}

// Makes the recorder the handler of "https:" addresses for the life of the
// object, and then gives the prefix its own handler back. It goes under the
// machine's classes: Wine's shell looks for a scheme's handler only there, not
// among the user's own.
class RecordingHandler {
public:
    explicit RecordingHandler(const fs::path& record) : record_(record) {
        DWORD size = 0;
        if (RegGetValueW(HKEY_CLASSES_ROOT, COMMAND_KEY, nullptr, RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ |
                         RRF_NOEXPAND, &saved_type_, nullptr, &size) == ERROR_SUCCESS) {
            saved_.resize(size);
            had_command_ = RegGetValueW(HKEY_CLASSES_ROOT, COMMAND_KEY, nullptr, RRF_RT_REG_SZ |
                                        RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, &saved_type_, saved_.data(),
                                        &size) == ERROR_SUCCESS;
        }
        const fs::path recorder = this_program_folder() / ADDRESS_RECORDER;
        const std::wstring command = L"\"" + recorder.wstring() + L"\" \"" + record.wstring() + L"\" \"%1\"";
        registered_ = RegSetKeyValueW(HKEY_CLASSES_ROOT, COMMAND_KEY, nullptr, REG_SZ, command.c_str(),
                                      static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    }
    ~RecordingHandler() {
        if (had_command_)
            RegSetKeyValueW(HKEY_CLASSES_ROOT, COMMAND_KEY, nullptr, saved_type_, saved_.data(),
                            static_cast<DWORD>(saved_.size()));
        else
            RegDeleteKeyValueW(HKEY_CLASSES_ROOT, COMMAND_KEY, nullptr);
    }

    bool registered() const { return registered_; }

    // The address the handler was handed, once it has written it down.
    std::optional<std::string> address(std::chrono::seconds limit) const {
        for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
            if (fs::exists(record_)) {
                auto bytes = quorvell::testing::read_file(record_);
                return std::string(bytes.begin(), bytes.end());
            }
            std::this_thread::sleep_for(20ms);
        }
        return std::nullopt;
    }

private:
    static constexpr const wchar_t* COMMAND_KEY = L"https\\shell\\open\\command";
    fs::path record_;
    bool registered_ = false;
    bool had_command_ = false;
    DWORD saved_type_ = 0;
    std::vector<BYTE> saved_;
};

// The whole way, through the command interpreter and the shell, to the
// handler, and the interpreter's status 0 reported as success.
TEST(WindowsLauncher, TheHandlerReceivesEachAddressUnchanged) {
    for (const char* address : {WEBSITE, RELEASE_NOTES}) {
        SCOPED_TRACE(address);
        quorvell::testing::TempFolder temp;
        RecordingHandler handler(temp.path() / "address.txt");
        ASSERT_TRUE(handler.registered());

        quorvell::SystemLauncher launcher;
        EXPECT_TRUE(launcher.open(address));

        auto handed = handler.address(30s);
        ASSERT_TRUE(handed) << "the handler was not started";
        EXPECT_EQ(*handed, address);
    }
}

// The start command fails, and the interpreter with it.
TEST(WindowsLauncher, ReportsAnAddressNoHandlerTakes) {
    quorvell::SystemLauncher launcher;
    EXPECT_FALSE(launcher.open("quorvell-unregistered-scheme://example.invalid/"));
}

}  // namespace
