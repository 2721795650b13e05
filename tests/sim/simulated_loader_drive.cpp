/*
 * Simulates the USB board's loader drive on a temporary folder behind the DriveList interface.
 * enter_loader empties the folder and starts a restart that drive-list queries count down, after
 * which the root is listed as removable and files under it can be read and created. Created files
 * are wrapped so that each successful sync rereads the whole file and checks it as a UF2 image.
 * The first complete image puts the drive back in Running and goes to the firmware hook outside
 * the lock. One mutex guards the state, the counters and the hook.
 */
#include "simulated_loader_drive.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <kelto_core/local_files.hpp>

#include "support/temp_folder.hpp"

namespace quorvell::sim {

using kelto_core::DriveFile;
using kelto_core::DriveType;
using kelto_core::Expected;
using kelto_core::FileError;
using kelto_core::Status;

namespace {

// What an RP2040's loader drive holds in its information file.
constexpr std::string_view INFO_UF2_TEXT =
    "UF2 Bootloader v3.0\r\n"
    "Model: Raspberry Pi RP2\r\n"
    "Board-ID: RPI-RP2\r\n";

// Block layout used below: start magics at offsets 0 and 4, block number at 20, total block count
// at 24, end magic in the last 4 bytes.
constexpr std::size_t UF2_BLOCK_SIZE = 512;
constexpr std::uint32_t UF2_MAGIC_START0 = 0x0A324655;
constexpr std::uint32_t UF2_MAGIC_START1 = 0x9E5D5157;
constexpr std::uint32_t UF2_MAGIC_END = 0x0AB16F30;

std::uint32_t little_endian_u32(const std::uint8_t* bytes) {
    // The low three bytes promote to int; only the top byte is cast, so a shift by 24 cannot
    // overflow a signed int. Bytes 01 02 03 04 give 0x04030201.
    return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // An unreadable file gives an empty vector, which is_complete_uf2 rejects.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

FileError no_such_file() {
    return {FileError::Kind::NotFound, ENOENT, std::strerror(ENOENT)};
}

}  // namespace

bool is_complete_uf2(const std::vector<std::uint8_t>& file) {
    // A nonempty multiple of 512 bytes guarantees the read at offset 24 stays inside the file.
    if (file.empty() || file.size() % UF2_BLOCK_SIZE != 0) return false;
    std::uint32_t blocks = little_endian_u32(file.data() + 24);
    // The count in the first block must match the file's own length: a 1024-byte file must say 2.
    if (blocks == 0 || blocks != file.size() / UF2_BLOCK_SIZE) return false;
    std::vector<bool> seen(blocks, false);
    for (std::size_t at = 0; at < file.size(); at += UF2_BLOCK_SIZE) {
        const std::uint8_t* block = file.data() + at;
        if (little_endian_u32(block) != UF2_MAGIC_START0 || little_endian_u32(block + 4) != UF2_MAGIC_START1 ||
            little_endian_u32(block + UF2_BLOCK_SIZE - 4) != UF2_MAGIC_END)
            return false;
        std::uint32_t number = little_endian_u32(block + 20);
        // Since every block must be numbered below the count and none may repeat, a file of
        // `blocks` blocks holds each number exactly once.
        if (little_endian_u32(block + 24) != blocks || number >= blocks || seen[number]) return false;
        seen[number] = true;
    }
    return true;
}

// A file being written on the drive. The computer caches what it writes to a
// removable drive: the board sees the bytes only once they are flushed to it.
// (The system's later write-back of its cache is not simulated.)
class SimulatedLoaderDrive::WatchedFile final : public DriveFile {
public:
    WatchedFile(std::unique_ptr<DriveFile> file, SimulatedLoaderDrive& drive, std::string path)
        : file_(std::move(file)), drive_(drive), path_(std::move(path)) {}

    Expected<std::size_t, FileError> read(std::span<std::uint8_t> buffer) override { return file_->read(buffer); }
    Expected<std::size_t, FileError> write(std::span<const std::uint8_t> bytes) override {
        return file_->write(bytes);
    }
    // Only a successful sync counts as the bytes reaching the board; writes alone trigger nothing.
    Status<FileError> sync() override {
        auto synced = file_->sync();
        if (synced) drive_.file_flushed(path_);
        return synced;
    }

private:
    std::unique_ptr<DriveFile> file_;
    SimulatedLoaderDrive& drive_;
    std::string path_;
};

SimulatedLoaderDrive::SimulatedLoaderDrive(Options options)
    : folder_(testing::make_temporary_folder("korvanta-loader-")),
      root_(folder_.string() + "/"),
      root_units_(root_.begin(), root_.end()),  // the folder's name is plain ASCII
      passes_until_present_(options.passes_until_present),
      state_(options.in_loader ? State::Present : State::Running) {
    // The information file is written once here; enter_loader keeps it while removing everything
    // else.
    std::ofstream(folder_ / "INFO_UF2.TXT", std::ios::binary) << INFO_UF2_TEXT;
}

SimulatedLoaderDrive::~SimulatedLoaderDrive() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

void SimulatedLoaderDrive::enter_loader() {
    std::lock_guard lock(mutex_);
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
        if (entry.path().filename() != "INFO_UF2.TXT") std::filesystem::remove_all(entry.path());
    }
    state_ = State::Restarting;
    // The drive then stays hidden for passes_until_present searches.
    passes_left_ = passes_until_present_;
}

void SimulatedLoaderDrive::on_firmware(FirmwareHook hook) {
    std::lock_guard lock(mutex_);
    hook_ = std::move(hook);
}

bool SimulatedLoaderDrive::present() const {
    std::lock_guard lock(mutex_);
    return state_ == State::Present;
}

std::uint32_t SimulatedLoaderDrive::searches() const {
    std::lock_guard lock(mutex_);
    // Each search asks twice, so rounding up counts a search whose second ask has not come yet: 3
    // asks give 2 searches.
    return (asks_ + 1) / 2;
}

// Every search asks for the list twice: for its size, then into a buffer of
// that size, which may have no units. A restarting board's drive shows up
// after the set number of searches.
std::uint32_t SimulatedLoaderDrive::logical_drive_strings(std::span<char16_t> buffer) {
    std::lock_guard lock(mutex_);
    // Only the first ask of each pair advances the countdown. With 2 passes, the first two
    // searches after enter_loader miss the drive and the third finds it.
    if (asks_++ % 2 == 0) {
        if (state_ == State::Restarting) {
            if (passes_left_ == 0)
                state_ = State::Present;
            else
                --passes_left_;
        }
    }
    if (state_ != State::Present) return 0;
    // The root followed by two NULs: a list of one double-NUL-terminated entry.
    std::u16string list = root_units_ + u'\0' + u'\0';
    // If the buffer is too small, the length needed including both NULs is returned; otherwise the
    // length without the last one. For a 7-unit root, that is 9 for a short buffer and 8 after
    // copying.
    if (buffer.size() < list.size()) return static_cast<std::uint32_t>(list.size());
    std::copy(list.begin(), list.end(), buffer.begin());
    return static_cast<std::uint32_t>(list.size() - 1);
}

DriveType SimulatedLoaderDrive::drive_type(std::u16string_view root) {
    std::lock_guard lock(mutex_);
    // Any other root, or any root while the drive is not present, is reported as NoRootDir.
    return state_ == State::Present && root == root_units_ ? DriveType::Removable : DriveType::NoRootDir;
}

// Takes no lock itself; every caller already holds mutex_. Because root_ ends in '/', a sibling
// folder whose name starts the same does not match.
bool SimulatedLoaderDrive::on_drive(const std::string& path) const {
    return state_ == State::Present && path.starts_with(root_);
}

Expected<std::unique_ptr<DriveFile>, FileError> SimulatedLoaderDrive::open_for_reading(const std::string& path) {
    std::lock_guard lock(mutex_);
    if (!on_drive(path)) return no_such_file();
    return kelto_core::open_local_file_for_reading(path);
}

Expected<std::unique_ptr<DriveFile>, FileError> SimulatedLoaderDrive::create_for_writing(const std::string& path) {
    std::lock_guard lock(mutex_);
    if (!on_drive(path)) return no_such_file();
    auto file = kelto_core::create_local_file(path);
    if (!file) return std::move(file).error();
    // The wrapper lets each sync of this file report back to file_flushed.
    return std::unique_ptr<DriveFile>(std::make_unique<WatchedFile>(std::move(file).value(), *this, path));
}

// The loader takes in blocks as they arrive and restarts the board once it
// holds every block of an image, whatever the file is called.
void SimulatedLoaderDrive::file_flushed(const std::string& path) {
    FirmwareHook hook;
    std::vector<std::uint8_t> image;
    {
        std::lock_guard lock(mutex_);
        // A flush that comes after the drive has gone is ignored.
        if (state_ != State::Present) return;
        image = read_file(path);
        // An incomplete image leaves the drive present; each later flush rereads the whole file
        // from the start.
        if (!is_complete_uf2(image)) return;
        // Switching state inside the lock means only the first complete flush reaches the hook.
        state_ = State::Running;
        hook = hook_;
    }
    // The hook runs outside the lock, since it may call back into the drive, such as present(),
    // and the mutex is not recursive.
    if (hook) hook(std::move(image));
}

}  // namespace quorvell::sim
