// The simulated boot loader against a real client: Debian's stm32flash
// writes, verifies and starts an image as it would on a real STM32.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "firmware/images.hpp"
#include "sim/simulated_serial_device.hpp"

namespace {

using quorvell::sim::Stm32Bootloader;
using testing::ElementsAre;
using Bytes = std::vector<std::uint8_t>;

// Holds the wait status returned by pclose, so 0 means the command ran and exited with 0, and
// everything the command printed.
struct Run {
    int status;
    std::string output;
};

// Runs `command` through the shell with standard error folded into the output, and reads until
// fread returns 0; if popen fails, the status stays -1 and the output stays empty.
Run run(const std::string& command) {
    Run result{-1, {}};
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return result;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) result.output.append(buffer, n);
    result.status = ::pclose(pipe);
    return result;
}

TEST(Stm32flashPeer, WritesVerifiesAndStartsAnImage) {
    // STM32FLASH names the client's executable; the test stops here, with a hint, rather than
    // failing obscurely in the run below.
    ASSERT_TRUE(std::filesystem::exists(STM32FLASH)) << STM32FLASH << " is missing: run scripts/install-dependencies";
    const auto image = quorvell::firmware::VOICE_UPDATE_HELPER;
    // The process id in the name keeps test runs going on at the same time from writing the same
    // temporary file.
    const auto file = std::filesystem::temp_directory_path() / ("korvanta-peer-" + std::to_string(::getpid()) + ".bin");
    // The unnamed stream is destroyed at the end of the statement, so the image is flushed and
    // closed before the client opens it.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(image.data()),
                                                static_cast<std::streamsize>(image.size()));
    quorvell::sim::SimulatedSerialDevice device;
    // Starting from a known fill gives the flash a defined content before the client writes
    // anything.
    device.bootloader().fill_flash(0x00);

    // A pseudo-terminal has no parity bit, hence 8n1 rather than the usual 8e1.
    auto result = run(std::string(STM32FLASH) + " -b 115200 -m 8n1 -w " + file.string() + " -v -g 0x0 " +
                      device.port_path());
    // The file is removed before any assertion, so a failing run does not leave it behind.
    std::filesystem::remove(file);

    // The client's own output is printed when it fails, since that is where its reason is.
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_THAT(result.output, testing::HasSubstr("Device ID    : 0x0450"));
    EXPECT_EQ(device.bootloader().flash(Stm32Bootloader::FLASH_START, image.size()), Bytes(image.begin(), image.end()));
    // The image is expected to need only the first page, so a client that erases more pages, or
    // none, fails here.
    EXPECT_THAT(device.bootloader().erased_pages(), ElementsAre(0));
    // The -g option in the command is expected to end in a Go at the start of flash.
    EXPECT_EQ(device.bootloader().started_at(), Stm32Bootloader::FLASH_START);
}

}  // namespace
