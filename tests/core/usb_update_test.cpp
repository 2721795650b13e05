/*
 * Tests update_usb, is_rp2_drive and write_uf2. An update sends a boot command over MIDI when the
 * instrument's port is listed, makes a given number of search passes over the drive list with a
 * pause after each, checks only removable drives for an info file with the marker line, and writes
 * firmware.uf2 onto the first drive that has it. FakeMidiPorts records each message sent and
 * counts the connections that are open. FolderDrives backs drives with temporary subfolders,
 * records every ask and every file opened, and can make the writing fail. SimulatedLoaderDrive
 * stands for a board whose drive shows up only some passes after the boot message.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <map>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "kelto_core/fatal_error.hpp"
#include "kelto_core/local_files.hpp"
#include "kelto_core/midi_connection.hpp"
#include "kelto_core/usb_update.hpp"
#include "sim/simulated_loader_drive.hpp"
#include "support/log_capture.hpp"
#include "support/recording_reporter.hpp"
#include "support/temp_folder.hpp"

namespace {

using namespace kelto_core;
using quorvell::sim::SimulatedLoaderDrive;
using quorvell::testing::LogCapture;
using quorvell::testing::read_file;
using quorvell::testing::TempFolder;
using quorvell::testing::write_file;

// Contents of a loader's info file; the checks only look for the marker line in it, as the
// InfoFile cases show.
constexpr std::string_view INFO_TEXT = "UF2 Bootloader v3.0\nModel: Raspberry Pi RP2\nBoard-ID: RPI-RP2\n";
// The one message update_usb must send when the instrument's port is listed; tests compare what
// was sent with it exactly.
const std::vector<std::uint8_t> BOOT_MESSAGE = {0xF0, 0x00, 0x21, 0x6B, 0x7E, 0x03, 0x00, 0xF7};

// A UF2 image of `blocks` 512-byte blocks, each block's payload distinct.
std::vector<std::uint8_t> make_uf2(std::uint32_t blocks) {
    // Each 32-bit word is copied in the machine's own byte order. Block n holds its index at
    // offset 20 and the block count at offset 24, and its 256 payload bytes at offset 32 are (n *
    // 7 + i) mod 256. For example, make_uf2(2) is 1024 bytes.
    std::vector<std::uint8_t> image(blocks * 512);
    auto put = [&](std::size_t at, std::uint32_t value) { std::memcpy(&image[at], &value, 4); };
    for (std::uint32_t n = 0; n < blocks; ++n) {
        std::size_t at = n * 512;
        put(at, 0x0A324655);
        put(at + 4, 0x9E5D5157);
        put(at + 8, 0x2000);
        put(at + 12, 0x10000000 + n * 256);
        put(at + 16, 256);
        put(at + 20, n);
        put(at + 24, blocks);
        put(at + 28, 0xE48BFF56);
        for (std::size_t i = 0; i < 256; ++i) image[at + 32 + i] = static_cast<std::uint8_t>(n * 7 + i);
        put(at + 508, 0x0AB16F30);
    }
    return image;
}

using quorvell::testing::RecordingReporter;
// The calls every update_usb makes first; a run that fails or finds no drive makes none after
// them, and a successful one adds only "status Programming...".
const std::vector<std::string> OPENING_CALLS = {"status Connecting...", "progress 0", "busy true"};

// The instrument's MIDI ports, present or not; records what is sent and
// counts the connections that are open.
class FakeMidiPorts final : public MidiPorts {
public:
    // present decides whether the instrument's port is listed; connect_input and connect_output
    // always succeed.
    explicit FakeMidiPorts(bool present) : present_(present) {}

    std::vector<std::vector<std::uint8_t>> sent;
    // Each Input or Output counts itself up in its constructor and down in its destructor, so 0
    // after a run means every connection was released.
    int open_connections = 0;
    // Called after each message is recorded, so a test can react to the boot message, for example
    // by starting the simulated loader.
    std::function<void(std::span<const std::uint8_t>)> on_send;

    std::vector<std::optional<std::string>> input_port_names() override { return names(); }
    std::vector<std::optional<std::string>> output_port_names() override { return names(); }
    Expected<std::unique_ptr<MidiInput>, MidiConnectError> connect_input(std::size_t, std::string_view,
                                                                        MidiHandler) override {
        return std::unique_ptr<MidiInput>(std::make_unique<Input>(*this));
    }
    Expected<std::unique_ptr<MidiOutput>, MidiConnectError> connect_output(std::size_t, std::string_view) override {
        return std::unique_ptr<MidiOutput>(std::make_unique<Output>(*this));
    }

private:
    struct Input final : MidiInput {
        explicit Input(FakeMidiPorts& p) : ports(p) { ++ports.open_connections; }
        ~Input() override { --ports.open_connections; }
        FakeMidiPorts& ports;
    };
    struct Output final : MidiOutput {
        explicit Output(FakeMidiPorts& p) : ports(p) { ++ports.open_connections; }
        ~Output() override { --ports.open_connections; }
        Status<MidiSendError> send(std::span<const std::uint8_t> message) override {
            ports.sent.emplace_back(message.begin(), message.end());
            if (ports.on_send) ports.on_send(message);
            return {};
        }
        FakeMidiPorts& ports;
    };
    std::vector<std::optional<std::string>> names() const {
        // The instrument's port comes after an unrelated one.
        if (present_) return {"Other Synth", "Korvanta 6 MIDI 1"};
        return {"Other Synth"};
    }
    bool present_;
};

// Drives backed by subfolders of a temporary folder, listed in the order they
// are added. Records every file opened or created, and can make writing fail.
class FolderDrives final : public DriveList {
public:
    // CreateFails fails at creation, WriteFails fails from the second write on, WritesNothing
    // reports 0 bytes with no error, and SyncFails fails at sync.
    enum class Fault { None, ShortWrites, CreateFails, WriteFails, WritesNothing, SyncFails };

    // Adds a drive in a fresh subfolder and gives its root.
    std::string add(const std::string& name, DriveType type) {
        // The root ends in '/', and each byte of the path is widened to one UTF-16 unit.
        std::string root = (base_.path() / name).string() + "/";
        std::filesystem::create_directories(base_.path() / name);
        add_root(std::u16string(root.begin(), root.end()), type);
        return root;
    }
    // Adds a root as raw units, with no folder behind it, so a test can list names that are not
    // valid UTF-16.
    void add_root(std::u16string units, DriveType type) { roots_.push_back({std::move(units), type}); }

    Fault fault = Fault::None;
    std::vector<std::size_t> asks;  // the buffer's size at each ask for the drive list
    int searches = 0;               // each starts with an ask for the size
    std::function<void()> on_search;
    std::vector<std::string> opened;  // files opened or created, in order
    bool synced = false;              // everything written had been flushed when the file closed

    // Behaves like a system drive list: when the buffer is too short it returns the length
    // including the final NUL and copies nothing, and when the buffer is big enough it copies the
    // list and returns the length without the final NUL. For roots "a/" and "b/", the list
    // "a/\0b/\0\0" gives 7 for a short buffer and 6 once filled.
    std::uint32_t logical_drive_strings(std::span<char16_t> buffer) override {
        // Asks are counted in pairs, a size query followed by a fill, so every even-numbered ask
        // starts a new search.
        if (asks.size() % 2 == 0) {
            ++searches;
            if (on_search) on_search();
        }
        asks.push_back(buffer.size());
        std::u16string list;
        for (const auto& [units, type] : roots_) list += units + u'\0';
        // An empty list returns 0 without copying, so the caller's second ask is made with a
        // buffer of 0 units.
        if (list.empty()) return 0;
        list += u'\0';
        if (buffer.size() < list.size()) return static_cast<std::uint32_t>(list.size());
        std::copy(list.begin(), list.end(), buffer.begin());
        return static_cast<std::uint32_t>(list.size() - 1);
    }
    // Matches the whole root, trailing separator included; an unlisted root is NoRootDir.
    DriveType drive_type(std::u16string_view root) override {
        for (const auto& [units, type] : roots_)
            if (units == root) return type;
        return DriveType::NoRootDir;
    }
    Expected<std::unique_ptr<DriveFile>, FileError> open_for_reading(const std::string& path) override {
        opened.push_back(path);
        return open_local_file_for_reading(path);
    }
    Expected<std::unique_ptr<DriveFile>, FileError> create_for_writing(const std::string& path) override {
        // The path is recorded even when creation is then refused.
        opened.push_back(path);
        if (fault == Fault::CreateFails) return FileError{FileError::Kind::PermissionDenied, 13, "Permission denied"};
        auto file = create_local_file(path);
        if (!file) return std::move(file).error();
        return std::unique_ptr<DriveFile>(std::make_unique<FaultyFile>(*this, std::move(file).value()));
    }

private:
    // Writes at most a few odd-sized kilobytes per call, as a system may.
    class FaultyFile final : public DriveFile {
    public:
        FaultyFile(FolderDrives& drives, std::unique_ptr<DriveFile> file) : drives_(drives), file_(std::move(file)) {}
        // synced is true only if sync cleared dirty_ after the last write.
        ~FaultyFile() override { drives_.synced = !dirty_; }
        Expected<std::size_t, FileError> read(std::span<std::uint8_t> buffer) override { return file_->read(buffer); }
        Expected<std::size_t, FileError> write(std::span<const std::uint8_t> bytes) override {
            // Zero bytes with no error; write_uf2 has to turn this into an error itself, which the
            // test below expects as WriteZero.
            if (drives_.fault == Fault::WritesNothing) return std::size_t{0};
            // The first write goes through, so the failure comes partway through the file.
            if (drives_.fault == Fault::WriteFails && written_ > 0)
                return FileError{FileError::Kind::Other, 5, "Input/output error"};
            dirty_ = true;
            auto done = file_->write(bytes.first(std::min<std::size_t>(bytes.size(), 4093)));
            if (done) written_ += *done;
            return done;
        }
        Status<FileError> sync() override {
            if (drives_.fault == Fault::SyncFails) return FileError{FileError::Kind::Other, 28, "No space left on device"};
            dirty_ = false;
            return file_->sync();
        }

    private:
        FolderDrives& drives_;
        std::unique_ptr<DriveFile> file_;
        std::size_t written_ = 0;
        bool dirty_ = false;
    };

    TempFolder base_;
    std::vector<std::pair<std::u16string, DriveType>> roots_;
};

// The records of the drop itself, without the MIDI link's.
std::vector<std::string> drop_lines(const LogCapture& log) {
    std::vector<std::string> lines;
    for (auto& line : log.lines())
        if (line.find("[kelto_core::firmware_update]") != std::string::npos) lines.push_back(line);
    return lines;
}

std::string debug(const std::string& message) { return "DEBUG [kelto_core::firmware_update] " + message; }
const std::string CONNECTING = "INFO [kelto_core::firmware_update] Connecting to USB";
const std::string TRYING = debug("Trying to copy USB firmware to mass storage");

// Zero passes: the boot message is still sent and every MIDI connection closed, but no search runs
// and no pause is taken, so the run returns long before the 30 s pause.
TEST(UsbUpdate, NoTriesSendsTheBootCommandAndGivesUpAtOnce) {
    LogCapture log;
    FakeMidiPorts midi(true);
    FolderDrives drives;
    write_file(std::filesystem::path(drives.add("loader", DriveType::Removable)) / "INFO_UF2.TXT", INFO_TEXT);
    RecordingReporter reporter;
    Duration pause = Duration::from_secs(30);

    auto start = MonotonicClock::now();
    auto result = update_usb(midi, drives, make_uf2(2), reporter, 0, pause);

    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().is_connection_error());
    EXPECT_EQ(midi.sent, std::vector<std::vector<std::uint8_t>>{BOOT_MESSAGE});
    EXPECT_EQ(midi.open_connections, 0);
    EXPECT_EQ(drives.searches, 0);
    EXPECT_FALSE(deadline_passed(start, pause));  // a bug that pauses would take all 30 s
    EXPECT_EQ(reporter.calls, OPENING_CALLS);
    EXPECT_EQ(drop_lines(log), (std::vector<std::string>{CONNECTING, debug("Booting to mass storage mode")}));
}

// Three passes of 100 ms each: the elapsed time of at least 300 ms shows the pause follows the
// last pass as well. Each pass asks for the size with an empty buffer and then fills a buffer of
// exactly that size.
TEST(UsbUpdate, NoLoaderDriveGivesConnectionErrorAfterTheLastPause) {
    LogCapture log;
    FakeMidiPorts midi(false);
    FolderDrives drives;
    std::string fixed = drives.add("fixed", DriveType::Fixed);
    write_file(std::filesystem::path(fixed) / "INFO_UF2.TXT", INFO_TEXT);  // not removable: never looked at
    std::string stick = drives.add("stick", DriveType::Removable);
    RecordingReporter reporter;
    const Duration pause = Duration::from_millis(100);

    auto start = MonotonicClock::now();
    auto result = update_usb(midi, drives, make_uf2(2), reporter, 3, pause);

    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().is_connection_error());
    EXPECT_TRUE(deadline_passed(start, Duration::from_millis(300)));  // three pauses, the last one too
    EXPECT_EQ(drives.searches, 3);
    const std::size_t size = fixed.size() + 1 + stick.size() + 1 + 1;  // each root's NUL, and the list's
    EXPECT_EQ(drives.asks, (std::vector<std::size_t>{0, size, 0, size, 0, size}));
    EXPECT_TRUE(midi.sent.empty());
    EXPECT_EQ(reporter.calls, OPENING_CALLS);

    // Each pass skips the fixed drive without opening its info file, checks the stick, finds no
    // info file there, and then logs two empty names.
    std::vector<std::string> pass = {TRYING,
                                     debug("Checking drive " + fixed),
                                     debug("Not a removable drive"),
                                     debug("Checking drive " + stick),
                                     debug("Looking for info file in " + stick),
                                     debug("Info file not found"),
                                     debug("Found drive with empty name"),
                                     debug("Found drive with empty name")};
    std::vector<std::string> expected = {CONNECTING};
    for (int i = 0; i < 3; ++i) expected.insert(expected.end(), pass.begin(), pass.end());
    EXPECT_EQ(drop_lines(log), expected);
}

// The list is still asked twice in each pass, the second time into a buffer
// of no units.
TEST(UsbUpdate, AnEmptyDriveListIsOneEmptyRootPerPass) {
    LogCapture log;
    FakeMidiPorts midi(false);
    FolderDrives drives;
    RecordingReporter reporter;

    auto result = update_usb(midi, drives, make_uf2(2), reporter, 2, Duration::from_millis(1));

    EXPECT_FALSE(result);
    EXPECT_EQ(drives.asks, (std::vector<std::size_t>{0, 0, 0, 0}));
    EXPECT_EQ(drop_lines(log), (std::vector<std::string>{CONNECTING, TRYING, debug("Found drive with empty name"),
                                                          TRYING, debug("Found drive with empty name")}));
}

// A count of passes that does not fit 32 bits is not cut down to its low
// bits (here: none).
TEST(UsbUpdate, APassCountBeyond32BitsIsKeptWhole) {
    FakeMidiPorts midi(false);
    FolderDrives drives;
    write_file(std::filesystem::path(drives.add("loader", DriveType::Removable)) / "INFO_UF2.TXT", INFO_TEXT);
    RecordingReporter reporter;

    auto result = update_usb(midi, drives, make_uf2(2), reporter, std::uint64_t{1} << 32, Duration::from_secs(30));

    EXPECT_TRUE(result);
    EXPECT_EQ(drives.searches, 1);
}

// A fixed drive is passed over even with an info file, and a removable stick without one is passed
// over too. The first loader's old 300000-byte file is longer than the 204800-byte image, so
// matching contents show the file was cut to the image's length. The second loader's info file is
// never even opened.
TEST(UsbUpdate, WritesTheImageOntoTheFirstLoaderDriveOnly) {
    LogCapture log;
    FakeMidiPorts midi(true);
    FolderDrives drives;
    std::string fixed = drives.add("fixed", DriveType::Fixed);
    write_file(std::filesystem::path(fixed) / "INFO_UF2.TXT", INFO_TEXT);
    std::string stick = drives.add("stick", DriveType::Removable);
    std::string first = drives.add("first loader", DriveType::Removable);
    write_file(std::filesystem::path(first) / "INFO_UF2.TXT", INFO_TEXT);
    write_file(std::filesystem::path(first) / "firmware.uf2", std::string(300'000, 'x'));  // longer than the image
    std::string second = drives.add("second loader", DriveType::Removable);
    write_file(std::filesystem::path(second) / "INFO_UF2.TXT", INFO_TEXT);
    drives.fault = FolderDrives::Fault::ShortWrites;
    int midi_open_while_searching = -1;
    // Records the open MIDI connections when the search begins; 0 means the MIDI connections were
    // closed before the drives were searched.
    drives.on_search = [&] { midi_open_while_searching = midi.open_connections; };
    RecordingReporter reporter;
    auto image = make_uf2(400);

    auto result = update_usb(midi, drives, image, reporter, 20, Duration::from_secs(30));

    ASSERT_TRUE(result);
    EXPECT_EQ(read_file(std::filesystem::path(first) / "firmware.uf2"), image);
    EXPECT_TRUE(drives.synced);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(second) / "firmware.uf2"));
    EXPECT_EQ(drives.opened, (std::vector<std::string>{stick + "INFO_UF2.TXT", first + "INFO_UF2.TXT",
                                                       first + "firmware.uf2"}));
    EXPECT_EQ(midi.sent, std::vector<std::vector<std::uint8_t>>{BOOT_MESSAGE});
    EXPECT_EQ(midi_open_while_searching, 0);
    EXPECT_EQ(drives.searches, 1);

    auto expected_calls = OPENING_CALLS;
    expected_calls.push_back("status Programming...");
    EXPECT_EQ(reporter.calls, expected_calls);
    // The records end at the first loader's check; the write itself adds none.
    EXPECT_EQ(drop_lines(log), (std::vector<std::string>{CONNECTING,
                                                          debug("Booting to mass storage mode"),
                                                          TRYING,
                                                          debug("Checking drive " + fixed),
                                                          debug("Not a removable drive"),
                                                          debug("Checking drive " + stick),
                                                          debug("Looking for info file in " + stick),
                                                          debug("Info file not found"),
                                                          debug("Checking drive " + first),
                                                          debug("Looking for info file in " + first)}));
}

// The first drive's info file has the marker, but its second line is not valid UTF-8. The read
// error is logged and the search goes on to the next drive.
TEST(UsbUpdate, AnUnreadableInfoFileIsLoggedAndTheSearchGoesOn) {
    LogCapture log;
    FakeMidiPorts midi(false);
    FolderDrives drives;
    std::string odd = drives.add("odd", DriveType::Removable);
    write_file(std::filesystem::path(odd) / "INFO_UF2.TXT", "Board-ID: RPI-RP2\n\xC0\xAF\n");
    std::string loader = drives.add("loader", DriveType::Removable);
    write_file(std::filesystem::path(loader) / "INFO_UF2.TXT", INFO_TEXT);
    RecordingReporter reporter;
    auto image = make_uf2(3);

    ASSERT_TRUE(update_usb(midi, drives, image, reporter, 1, Duration::from_secs(30)));

    EXPECT_EQ(read_file(std::filesystem::path(loader) / "firmware.uf2"), image);
    auto lines = drop_lines(log);
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "ERROR [kelto_core::firmware_update] Error reading UF2 info file: "
                        "InvalidData: stream did not contain valid UTF-8"),
              lines.end());
}

// The second root holds an unpaired surrogate unit. This ends the update with a thrown FatalError
// rather than a returned error.
TEST(UsbUpdate, ADriveNameThatIsNotUtf16IsFatal) {
    FakeMidiPorts midi(false);
    FolderDrives drives;
    drives.add_root(u"E:\\", DriveType::Fixed);
    drives.add_root(std::u16string{u'F', char16_t(0xD800), u'\\'}, DriveType::Removable);
    RecordingReporter reporter;

    EXPECT_THROW((void)update_usb(midi, drives, make_uf2(1), reporter, 1, Duration::from_secs(30)), FatalError);
}

// One removable drive whose information file holds `contents` (none when
// empty optional), and what the check says about it.
struct InfoCase {
    const char* name;
    std::optional<std::string> contents;
    bool is_loader;
    // Every check begins with the "Looking for info file" record, which the test takes as the
    // first line.
    std::string last_line;  // the check's last record, empty when it logs none after looking
};

std::ostream& operator<<(std::ostream& out, const InfoCase& c) { return out << c.name; }

class InfoFile : public testing::TestWithParam<InfoCase> {};

// An empty last_line means the check logged nothing after that first record.
TEST_P(InfoFile, DecidesWhetherTheDriveIsTheLoaders) {
    const InfoCase& c = GetParam();
    FolderDrives drives;
    std::string root = drives.add("drive", DriveType::Removable);
    if (c.contents) write_file(std::filesystem::path(root) / "INFO_UF2.TXT", *c.contents);
    LogCapture log;

    EXPECT_EQ(is_rp2_drive(drives, root), c.is_loader);

    auto lines = drop_lines(log);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), debug("Looking for info file in " + root));
    EXPECT_EQ(lines.back(), c.last_line.empty() ? lines.front() : c.last_line);
}

const std::string NOT_RP2 = debug("Not a RPI-RP2 info file");
const std::string READ_ERROR = "ERROR [kelto_core::firmware_update] Error reading UF2 info file: ";

// The marker is found anywhere in the text, case-sensitively. The 17-byte marker plus 65519 spaces
// is exactly 65536 bytes and passes; one more byte is rejected as too large.
INSTANTIATE_TEST_SUITE_P(
    UsbUpdate, InfoFile,
    testing::Values(
        InfoCase{"RealLoader", std::string(INFO_TEXT), true, ""},
        InfoCase{"MarkerAloneWithoutLineEnd", "Board-ID: RPI-RP2", true, ""},
        InfoCase{"MarkerInsideALine", "xxBoard-ID: RPI-RP2xx", true, ""},
        InfoCase{"OtherBoard", "UF2 Bootloader\nBoard-ID: SAMD21G18A-Feather-v0\n", false, NOT_RP2},
        InfoCase{"OtherLetterCase", "board-id: rpi-rp2\n", false, NOT_RP2},
        InfoCase{"Empty", "", false, NOT_RP2},
        InfoCase{"NoInfoFile", std::nullopt, false, debug("Info file not found")},
        InfoCase{"NotUtf8", "Board-ID: RPI-RP2 \xFF", false,
                 READ_ERROR + "InvalidData: stream did not contain valid UTF-8"},
        InfoCase{"AtTheSizeLimit", "Board-ID: RPI-RP2" + std::string(65536 - 17, ' '), true, ""},
        InfoCase{"PastTheSizeLimit", "Board-ID: RPI-RP2" + std::string(65536 - 16, ' '), false,
                 READ_ERROR + "InvalidData: file is larger than 65536 bytes"}),
    [](const auto& info) { return std::string(info.param.name); });

// A folder opens on Linux and fails at the read; Windows refuses to open it
// as a file at all.
TEST(UsbUpdate, AnInfoFileThatIsAFolderIsPassedOver) {
    // A folder in the info file's place.
    FolderDrives drives;
    std::string root = drives.add("drive", DriveType::Removable);
    std::filesystem::create_directory(std::filesystem::path(root) / "INFO_UF2.TXT");
    LogCapture log;

    EXPECT_FALSE(is_rp2_drive(drives, root));
#ifdef _WIN32
    EXPECT_EQ(drop_lines(log).back(), debug("Info file not found"));
#else
    EXPECT_EQ(drop_lines(log).back(), READ_ERROR + "Other: Is a directory (os error 21)");
#endif
}

// A failure to create, write or flush the file ends the thread, naming the file and the system's error.
TEST(UsbUpdate, FailingToWriteTheFileIsFatal) {
    // Each fault gets a fresh FolderDrives. The expected text is a part of the FatalError message
    // that must appear in it.
    const std::map<FolderDrives::Fault, std::string> faults = {
        {FolderDrives::Fault::CreateFails, "PermissionDenied: Permission denied (os error 13)"},
        {FolderDrives::Fault::WriteFails, "Other: Input/output error (os error 5)"},
        {FolderDrives::Fault::WritesNothing, "WriteZero: failed to write whole buffer"},
        {FolderDrives::Fault::SyncFails, "Other: No space left on device (os error 28)"},
    };
    for (const auto& [fault, diagnostic] : faults) {
        SCOPED_TRACE(diagnostic);
        FolderDrives drives;
        std::string root = drives.add("loader", DriveType::Removable);
        drives.fault = fault;
        try {
            // 20 blocks are 10240 bytes, more than one 4093-byte write, so WriteFails reaches its
            // failing second write.
            write_uf2(drives, make_uf2(20), root);
            ADD_FAILURE() << "no fatal error";
        } catch (const FatalError& e) {
            EXPECT_NE(e.message().find(root + "firmware.uf2"), std::string::npos) << e.message();
            EXPECT_NE(e.message().find(diagnostic), std::string::npos) << e.message();
        }
    }
}

// Links and named pipes as POSIX file systems have them; the loader's own
// drive is FAT, which has neither.
#ifndef _WIN32
// A crafted stick that passes for the loader's drive, with a symbolic link in
// the firmware file's place: the file it points at, outside the drive, must
// not be touched, and the drop fails as any failure to create the file does.
TEST(UsbUpdate, AFirmwareFileThatIsASymbolicLinkIsNotFollowed) {
    // The link points outside the drive.
    FakeMidiPorts midi(false);
    FolderDrives drives;
    std::string root = drives.add("crafted", DriveType::Removable);
    write_file(std::filesystem::path(root) / "INFO_UF2.TXT", INFO_TEXT);
    TempFolder elsewhere;
    const auto precious = elsewhere.path() / "precious.txt";
    write_file(precious, "the user's own");
    std::filesystem::create_symlink(precious, std::filesystem::path(root) / "firmware.uf2");
    RecordingReporter reporter;

    try {
        (void)update_usb(midi, drives, make_uf2(20), reporter, 1, Duration::from_secs(30));
        ADD_FAILURE() << "no fatal error";
    } catch (const FatalError& e) {
        // The run must end in a FatalError that reports the file as not created.
        EXPECT_NE(e.message().find("Failed to create " + root + "firmware.uf2"), std::string::npos) << e.message();
    }

    const std::string kept = "the user's own";
    // The file behind the link is unchanged, and the link itself is still in place rather than
    // replaced by a file.
    EXPECT_EQ(read_file(precious), std::vector<std::uint8_t>(kept.begin(), kept.end()));
    EXPECT_TRUE(std::filesystem::is_symlink(std::filesystem::path(root) / "firmware.uf2"));
}

// Opening a named pipe for writing would wait for a reader for ever.
TEST(UsbUpdate, AFirmwareFileThatIsANamedPipeFailsWithoutWaiting) {
    FolderDrives drives;
    std::string root = drives.add("crafted", DriveType::Removable);
    const std::string pipe = root + "firmware.uf2";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);

    // Runs on its own thread, so a blocked open stalls only this future.
    auto writing = std::async(std::launch::async, [&]() -> std::string {
        try {
            write_uf2(drives, make_uf2(20), root);
            return "written";
        } catch (const FatalError& e) {
            return e.message();
        }
    });
    // If the open is still blocked after 5 s, a reader is opened so that it can return; otherwise
    // the future's destructor would wait on the blocked thread for ever.
    if (writing.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        ADD_FAILURE() << "still opening the pipe";
        int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);  // lets the open return
        writing.wait();
        ::close(reader);
        return;
    }
    EXPECT_NE(writing.get().find("Failed to create " + pipe), std::string::npos);
}

#endif

// The simulated board: told over MIDI to restart, its loader drive shows up a
// few searches later and takes the image.
TEST(UsbUpdate, FindsTheLoaderDriveOnceTheBoardHasRestarted) {
    LogCapture log;
    FakeMidiPorts midi(true);
    // The board is not in its loader yet and, once the boot message arrives, its drive appears
    // only after two more searches. The 1 ms pause keeps the three passes short.
    SimulatedLoaderDrive board({.in_loader = false, .passes_until_present = 2});
    midi.on_send = [&](std::span<const std::uint8_t> message) {
        if (std::equal(message.begin(), message.end(), BOOT_MESSAGE.begin(), BOOT_MESSAGE.end()))
            board.enter_loader();
    };
    std::vector<std::uint8_t> flashed;
    board.on_firmware([&](std::vector<std::uint8_t> image) { flashed = std::move(image); });
    RecordingReporter reporter;
    auto image = make_uf2(219);

    ASSERT_TRUE(update_usb(midi, board, image, reporter, 20, Duration::from_millis(1)));

    auto lines = drop_lines(log);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), TRYING), 3);
    // Three passes mean three searches, the last of which finds the drive and takes the image.
    EXPECT_EQ(board.searches(), 3u);
    EXPECT_EQ(flashed, image);
    // Once the image is taken, the simulated board's drive is no longer present.
    EXPECT_FALSE(board.present());
}

// With no instrument port listed, nothing is sent over MIDI. Since the board is already in its
// loader, the first search finds it.
TEST(UsbUpdate, FindsABoardAlreadyInItsLoaderWithoutMidi) {
    LogCapture log;
    FakeMidiPorts midi(false);
    SimulatedLoaderDrive board({.in_loader = true});
    bool flashed = false;
    board.on_firmware([&](std::vector<std::uint8_t>) { flashed = true; });
    RecordingReporter reporter;

    ASSERT_TRUE(update_usb(midi, board, make_uf2(4), reporter, 20, Duration::from_secs(30)));

    EXPECT_TRUE(flashed);
    EXPECT_EQ(board.searches(), 1u);
    EXPECT_TRUE(midi.sent.empty());
    auto lines = drop_lines(log);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), debug("Booting to mass storage mode")), 0);
}

}  // namespace
