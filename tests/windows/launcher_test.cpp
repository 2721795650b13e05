// The launcher on Windows (run under Wine): what it asks of the shell, and
// what the shell then hands the registered handler of the address's scheme,
// here a recorder standing in for a browser.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <windows.h>

#include "launcher.hpp"
#include "windows_shell.hpp"
#include "support/temp_folder.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Under the machine's classes: Wine's shell looks for a scheme's handler
// only there, not among the user's own.
constexpr const wchar_t* SCHEME_KEY = L"quorvell-test";

fs::path this_program_folder() {
    std::wstring name(MAX_PATH, L'\0');
    DWORD length = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    name.resize(length);
    return fs::path(name).parent_path();
}

bool set_value(const std::wstring& key, const wchar_t* name, const std::wstring& value) {
    return RegSetKeyValueW(HKEY_CLASSES_ROOT, key.c_str(), name, REG_SZ, value.c_str(),
                           static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

// Registers the recorder as the handler of "quorvell-test:" addresses for the
// life of the object.
class RecordingHandler {
public:
    explicit RecordingHandler(const fs::path& record) : record_(record) {
        const fs::path recorder = this_program_folder() / ADDRESS_RECORDER;
        const std::wstring command = L"\"" + recorder.wstring() + L"\" \"" + record.wstring() + L"\" \"%1\"";
        registered_ = set_value(SCHEME_KEY, nullptr, L"URL:quorvell test") &&
                      set_value(SCHEME_KEY, L"URL Protocol", L"") &&
                      set_value(std::wstring(SCHEME_KEY) + L"\\shell\\open\\command", nullptr, command);
    }
    ~RecordingHandler() { RegDeleteTreeW(HKEY_CLASSES_ROOT, SCHEME_KEY); }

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
    fs::path record_;
    bool registered_ = false;
};

// Real addresses hold '%' escapes and may hold the command interpreter's
// specials and letters outside ASCII.
const std::string ADDRESS = "quorvell-test://example.invalid/notes/J\u00fcrgen?p=%QUORVELL_UNSET%&q=100%25&a=1^2|3";

struct ShellRequest {
    std::wstring verb;
    std::wstring file;
    bool has_parameters = false;
    ULONG mask = 0;
};
ShellRequest last_request;

BOOL WINAPI record_request(SHELLEXECUTEINFOW* request) {
    last_request = {request->lpVerb ? request->lpVerb : L"", request->lpFile ? request->lpFile : L"",
                    request->lpParameters != nullptr, request->fMask};
    return TRUE;
}
BOOL WINAPI refuse_request(SHELLEXECUTEINFOW*) { return FALSE; }

// The command interpreter's start command would expand %QUORVELL_PROBE% even
// inside quotes, and Wine's own shell does so too (Windows' shell does only
// when asked to with SEE_MASK_DOENVSUBST), so the request itself is checked.
TEST(WindowsLauncher, AsksTheShellToOpenTheAddressAsItStands) {
    const std::string address = "https://example.invalid/notes/J\u00fcrgen?p=%QUORVELL_PROBE%&q=100%25&a=1^2|3";
    ASSERT_TRUE(quorvell::windows_shell::open_address(address, record_request));
    EXPECT_EQ(last_request.verb, L"open");
    EXPECT_EQ(last_request.file, L"https://example.invalid/notes/J\u00fcrgen?p=%QUORVELL_PROBE%&q=100%25&a=1^2|3");
    EXPECT_FALSE(last_request.has_parameters);
    EXPECT_EQ(last_request.mask & SEE_MASK_DOENVSUBST, 0u) << "the shell would expand %NAME%";
    EXPECT_NE(last_request.mask & SEE_MASK_FLAG_NO_UI, 0u) << "a failure would show a dialog";

    EXPECT_FALSE(quorvell::windows_shell::open_address(address, refuse_request));
}

// The whole way, through the shell, to the handler.
TEST(WindowsLauncher, TheHandlerReceivesTheAddressUnchanged) {
    quorvell::testing::TempFolder temp;
    RecordingHandler handler(temp.path() / "address.txt");
    ASSERT_TRUE(handler.registered());

    quorvell::SystemLauncher launcher;
    EXPECT_TRUE(launcher.open(ADDRESS));

    auto handed = handler.address(30s);
    ASSERT_TRUE(handed) << "the handler was not started";
    EXPECT_EQ(*handed, ADDRESS);
}

TEST(WindowsLauncher, ReportsAnAddressNoHandlerTakes) {
    quorvell::SystemLauncher launcher;
    EXPECT_FALSE(launcher.open("quorvell-unregistered-scheme://example.invalid/"));
}

}  // namespace
