#include <climits>

#include <gtest/gtest.h>

#include <kelto_core/midi_connection.hpp>
#include <kelto_core/rtmidi_ports.hpp>

namespace {

// Build machines have no instrument attached, and often no sound system at
// all: then the service cannot be reached, which must read as "no ports".
TEST(RtMidiPorts, WithoutTheInstrumentOpenFindsNoDeviceAndNothingEscapes) {
    kelto_core::RtMidiPorts ports;
    EXPECT_NO_THROW({
        (void)ports.input_port_names();
        (void)ports.output_port_names();
    });
    auto midi = kelto_core::MidiConnection::open(ports, nullptr);
    ASSERT_FALSE(midi);
    EXPECT_EQ(midi.error().diagnostic(), "DeviceNotFoundError");
}

TEST(RtMidiPorts, ConnectingAPortThatDoesNotExistIsAConnectError) {
    kelto_core::RtMidiPorts ports;
    auto input = ports.connect_input(UINT_MAX - 1, "Korvanta 6", nullptr);
    ASSERT_FALSE(input);
    EXPECT_FALSE(input.error().diagnostic().empty());
    auto output = ports.connect_output(UINT_MAX - 1, "Korvanta 6");
    ASSERT_FALSE(output);
    EXPECT_FALSE(output.error().diagnostic().empty());
}

}  // namespace
