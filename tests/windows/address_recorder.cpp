// Stands in for a web browser in the launcher's test: registered as the
// handler of a test address scheme, it writes the address it was handed
// (its second argument) as UTF-8 into the file its first argument names.

#include <cstdio>
#include <string>

#include <windows.h>

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) return 2;
    std::wstring address = argv[2];
    int size = WideCharToMultiByte(CP_UTF8, 0, address.data(), static_cast<int>(address.size()), nullptr, 0,
                                   nullptr, nullptr);
    std::string text(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, address.data(), static_cast<int>(address.size()), text.data(), size, nullptr,
                        nullptr);
    // Written aside, then moved into place: the test never sees half of it.
    std::wstring record = argv[1];
    std::wstring partial = record + L".partial";
    FILE* out = _wfopen(partial.c_str(), L"wb");
    if (out == nullptr) return 1;
    std::fwrite(text.data(), 1, text.size(), out);
    std::fclose(out);
    return MoveFileExW(partial.c_str(), record.c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}
