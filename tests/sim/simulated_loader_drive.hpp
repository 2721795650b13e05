#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <kelto_core/drive_list.hpp>

namespace quorvell::sim {

// The drive that the instrument's USB board presents while it runs its RP2040
// boot loader: a small removable drive holding the loader's INFO_UF2.TXT,
// backed by a temporary folder. It is the only drive in the list, and only
// while the board is in its loader.
//
// After the board is told to restart into its loader, the drive takes a few
// searches of the drive list to appear. Once a complete UF2 image has reached
// it, the board restarts into its new firmware: the drive goes away and the
// firmware hook is called with the image.
class SimulatedLoaderDrive final : public kelto_core::DriveList {
public:
    struct Options {
        bool in_loader = false;                   // the board is in its loader from the start
        std::uint32_t passes_until_present = 2;  // searches that miss the drive after a restart
    };
    // Called on the writer's thread, after the drive has gone.
    using FirmwareHook = std::function<void(std::vector<std::uint8_t> image)>;

    explicit SimulatedLoaderDrive(Options options);
    SimulatedLoaderDrive() : SimulatedLoaderDrive(Options{}) {}
    ~SimulatedLoaderDrive() override;  // removes the folder
    SimulatedLoaderDrive(const SimulatedLoaderDrive&) = delete;
    SimulatedLoaderDrive& operator=(const SimulatedLoaderDrive&) = delete;

    // The board restarts into its loader. Files written to the drive earlier
    // are gone, as they are from the real loader's drive.
    void enter_loader();
    void on_firmware(FirmwareHook hook);

    bool present() const;
    // The folder behind the drive; what was written stays there until the
    // next restart into the loader.
    const std::filesystem::path& folder() const { return folder_; }
    const std::string& root() const { return root_; }
    // How many searches of the drive list have started.
    std::uint32_t searches() const;

    std::uint32_t logical_drive_strings(std::span<char16_t> buffer) override;
    kelto_core::DriveType drive_type(std::u16string_view root) override;
    kelto_core::Expected<std::unique_ptr<kelto_core::DriveFile>, kelto_core::FileError> open_for_reading(
        const std::string& path) override;
    kelto_core::Expected<std::unique_ptr<kelto_core::DriveFile>, kelto_core::FileError> create_for_writing(
        const std::string& path) override;

private:
    enum class State { Running, Restarting, Present };
    class WatchedFile;

    // A file on the drive has been flushed: the board takes in its blocks.
    void file_flushed(const std::string& path);
    bool on_drive(const std::string& path) const;

    std::filesystem::path folder_;
    std::string root_;
    std::u16string root_units_;
    std::uint32_t passes_until_present_;

    mutable std::mutex mutex_;
    State state_;
    std::uint32_t passes_left_ = 0;
    std::uint32_t asks_ = 0;  // of the drive list
    FirmwareHook hook_;
};

// True when `file` is a complete UF2 image: whole 512-byte blocks with their
// magic numbers, all of one image, every block number present.
bool is_complete_uf2(const std::vector<std::uint8_t>& file);

}  // namespace quorvell::sim
