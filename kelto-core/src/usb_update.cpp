#include "kelto_core/usb_update.hpp"

#include <vector>

#include "kelto_core/fatal_error.hpp"
#include "kelto_core/midi_connection.hpp"
#include "utf.hpp"

namespace kelto_core {
namespace {

// The drive list split at every NUL unit, all of it: the list's terminating
// NULs give empty roots at its end, and an empty list gives one empty root.
std::vector<std::u16string_view> split_roots(std::u16string_view list) {
    std::vector<std::u16string_view> roots;
    for (;;) {
        auto end = list.find(u'\0');
        roots.push_back(list.substr(0, end));
        if (end == std::u16string_view::npos) return roots;
        list.remove_prefix(end + 1);
    }
}

// The whole file as UTF-8 text, unless it is larger than `limit`.
Expected<std::string, FileError> read_text(DriveFile& file, std::size_t limit) {
    std::string text;
    std::vector<std::uint8_t> chunk(4096);
    for (;;) {
        auto got = file.read(chunk);
        if (!got) return std::move(got).error();
        if (*got == 0) break;
        if (text.size() + *got > limit)
            return FileError{FileError::Kind::InvalidData, std::nullopt,
                             "file is larger than " + std::to_string(limit) + " bytes"};
        text.append(chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(*got));
    }
    if (!is_valid_utf8(text))
        return FileError{FileError::Kind::InvalidData, std::nullopt, "stream did not contain valid UTF-8"};
    return text;
}

}  // namespace

bool is_rp2_drive(DriveList& drives, std::string_view root) {
    log::debug(log::FIRMWARE_UPDATE, "Looking for info file in {}", root);
    auto file = drives.open_for_reading(std::string(root) + std::string(UF2_INFO_FILE));
    if (!file) {
        log::debug(log::FIRMWARE_UPDATE, "Info file not found");
        return false;
    }
    auto text = read_text(**file, UF2_INFO_FILE_LIMIT);
    if (!text) {
        log::error(log::FIRMWARE_UPDATE, "Error reading UF2 info file: {}", text.error().diagnostic());
        return false;
    }
    if (text->find(RP2_BOARD_ID) != std::string::npos) return true;
    log::debug(log::FIRMWARE_UPDATE, "Not a RPI-RP2 info file");
    return false;
}

void write_uf2(DriveList& drives, std::span<const std::uint8_t> image, std::string_view root) {
    std::string path = std::string(root) + std::string(UF2_FIRMWARE_FILE);
    auto file = drives.create_for_writing(path);
    if (!file) raise_fatal("Failed to create " + path + ": " + file.error().diagnostic());

    while (!image.empty()) {
        auto written = (*file)->write(image);
        if (!written) raise_fatal("Failed to write " + path + ": " + written.error().diagnostic());
        if (*written == 0)
            raise_fatal("Failed to write " + path + ": " +
                        FileError{FileError::Kind::WriteZero, std::nullopt, "failed to write whole buffer"}
                            .diagnostic());
        image = image.subspan(*written);
    }
    // The system caches writes to a removable drive, and the loader restarts
    // the board only once the last block has arrived: until the cache is
    // flushed the board may hold half an image, and nothing waiting for it to
    // come back would see it.
    if (auto synced = (*file)->sync(); !synced)
        raise_fatal("Failed to write " + path + ": " + synced.error().diagnostic());
}

namespace usb_update_detail {

void boot_to_mass_storage(MidiPorts& midi) {
    auto connection = MidiConnection::open(midi, [](double, std::span<const std::uint8_t>) {});
    if (!connection) return;
    log::debug(log::FIRMWARE_UPDATE, "Booting to mass storage mode");
    (void)connection->send_command(SysexCommand::BootUsbMassStorage);
}

std::optional<std::string> find_loader_drive(DriveList& drives) {
    // The same two asks on every pass, the size and then the list, the
    // second even into a buffer of no units. Its answer is not looked at: a
    // list that grew in between does not fit and leaves the buffer all NULs.
    std::vector<char16_t> list(drives.logical_drive_strings({}), u'\0');
    (void)drives.logical_drive_strings(list);

    for (std::u16string_view units : split_roots({list.data(), list.size()})) {
        auto root = utf16_to_utf8(units);
        if (!root) raise_fatal("A drive's name is not valid UTF-16");
        if (root->empty()) {
            log::debug(log::FIRMWARE_UPDATE, "Found drive with empty name");
            continue;
        }
        log::debug(log::FIRMWARE_UPDATE, "Checking drive {}", *root);
        if (drives.drive_type(units) != DriveType::Removable) {
            log::debug(log::FIRMWARE_UPDATE, "Not a removable drive");
            continue;
        }
        if (is_rp2_drive(drives, *root)) return root;
    }
    return std::nullopt;
}

}  // namespace usb_update_detail
}  // namespace kelto_core
