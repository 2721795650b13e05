#include "kelto_core/rtmidi_ports.hpp"

#include <chrono>
#include <climits>
#include <mutex>
#include <thread>

#include <RtMidi.h>

namespace kelto_core {
namespace {

// The back end is always asked for by name: left to choose, RtMidi would also
// try JACK, which is not the system's own MIDI service (and whose older
// library crashes the process in openPort when no JACK server runs).
// UNSPECIFIED when this build of RtMidi lacks it.
RtMidi::Api rtmidi_api(RtMidiApi api) {
    switch (api) {
    case RtMidiApi::Alsa: return RtMidi::getCompiledApiByName("alsa");
    case RtMidiApi::Jack: return RtMidi::getCompiledApiByName("jack");
    case RtMidiApi::WindowsMultimedia: return RtMidi::getCompiledApiByName("winmm");
    case RtMidiApi::CoreMidi: return RtMidi::getCompiledApiByName("core");
    }
    return RtMidi::UNSPECIFIED;
}

constexpr const char* NO_SERVICE = "no MIDI service is available";

// Several of JACK's process cycles (a few milliseconds to a few tens each).
constexpr auto JACK_GRAPH_SETTLE = std::chrono::milliseconds(50);

// RtMidi throws only when no error callback is set, and then not for warnings,
// which it merely prints (a failed send is one). With this sink as the
// callback every failure of a call is kept, to be read right after the call.
class ErrorSink {
public:
    struct Reported {
        RtMidiError::Type type;
        std::string text;
    };

    static void report(RtMidiError::Type type, const std::string& text, void* sink) {
        if (type == RtMidiError::DEBUG_WARNING) return;
        auto* self = static_cast<ErrorSink*>(sink);
        std::lock_guard lock(self->mutex_);
        if (!self->reported_) self->reported_ = Reported{type, text};
    }

    std::optional<Reported> take() {
        std::lock_guard lock(mutex_);
        return std::exchange(reported_, std::nullopt);
    }

private:
    std::mutex mutex_;  // the input side may report from the service's thread
    std::optional<Reported> reported_;
};

// One client of the service, with its failures caught. The sink is declared
// first so that it outlives the client that reports into it.
template <class Midi>
struct Client {
    ErrorSink errors;
    Midi midi;

    Client(RtMidi::Api api, const std::string& name) : midi(api, name) {
        midi.setErrorCallback(&ErrorSink::report, &errors);
    }
};

using InputClient = Client<RtMidiIn>;
using OutputClient = Client<RtMidiOut>;

// Null when this build of RtMidi lacks the back end; throws RtMidiError when
// the service cannot be reached (ALSA without a sequencer device, say).
template <class C>
std::unique_ptr<C> make_client(RtMidiApi service, const std::string& name) {
    RtMidi::Api api = rtmidi_api(service);
    if (api == RtMidi::UNSPECIFIED) return nullptr;
    return std::make_unique<C>(api, name);
}

template <class C>
std::vector<std::optional<std::string>> list_port_names(RtMidiApi api, const std::string& client_name) {
    std::vector<std::optional<std::string>> names;
    try {
        auto client = make_client<C>(api, client_name);
        if (!client) return names;
        unsigned count = client->midi.getPortCount();
        (void)client->errors.take();
        for (unsigned i = 0; i < count; ++i) {
            std::string name = client->midi.getPortName(i);
            // A name the service could not read comes back empty, with a warning.
            if (client->errors.take())
                names.emplace_back(std::nullopt);
            else
                names.emplace_back(std::move(name));
        }
    } catch (const RtMidiError&) {
        names.clear();  // an unreachable service has no ports
    }
    return names;
}

// Makes a client in `client`, lets `prepare` set it up and opens the port on
// it. On failure the caller destroys what was made.
template <class C, class Prepare>
std::optional<MidiConnectError> open_port(std::unique_ptr<C>& client, std::size_t port,
                                          std::string_view connection_name, RtMidiApi api,
                                          const std::string& client_name, Prepare prepare) {
    if (port > UINT_MAX) return MidiConnectError{"no such MIDI port"};
    try {
        client = make_client<C>(api, client_name);
        if (!client) return MidiConnectError{NO_SERVICE};
        prepare(client->midi);
        client->midi.openPort(static_cast<unsigned>(port), std::string(connection_name));
        if (auto error = client->errors.take()) return MidiConnectError{error->text};
        if (!client->midi.isPortOpen()) return MidiConnectError{"the MIDI port did not open"};
    } catch (const RtMidiError& e) {
        return MidiConnectError{e.getMessage()};
    }
    // JACK takes a new connection into its graph only at the start of a later
    // cycle: a message sent before then is lost (one pair in a hundred here
    // lost the command sent right after opening).
    if (api == RtMidiApi::Jack) std::this_thread::sleep_for(JACK_GRAPH_SETTLE);
    return std::nullopt;
}

class RtMidiInputConnection final : public MidiInput {
public:
    explicit RtMidiInputConnection(MidiHandler handler) : handler_(std::move(handler)) {}

    ~RtMidiInputConnection() override {
        if (!client_) return;
        try {
            client_->midi.closePort();  // stops the service's thread: no call after this
            client_->midi.cancelCallback();
        } catch (const RtMidiError&) {
        }
        client_.reset();
    }

    std::optional<MidiConnectError> open(std::size_t port, std::string_view connection_name, RtMidiApi api,
                                         const std::string& client_name) {
        return open_port(client_, port, connection_name, api, client_name, [this](RtMidiIn& midi) {
            midi.ignoreTypes(false, false, false);  // System Exclusive, timing, active sensing: all of it
            midi.setCallback(&RtMidiInputConnection::deliver, this);
        });
    }

private:
    static void deliver(double timestamp, std::vector<unsigned char>* message, void* self) {
        auto* connection = static_cast<RtMidiInputConnection*>(self);
        if (message && connection->handler_)
            connection->handler_(timestamp, std::span<const std::uint8_t>(message->data(), message->size()));
    }

    MidiHandler handler_;  // declared first: released after the client is gone
    std::unique_ptr<InputClient> client_;
};

class RtMidiOutputConnection final : public MidiOutput {
public:
    ~RtMidiOutputConnection() override {
        if (!client_) return;
        const bool over_jack = client_->midi.getCurrentApi() == RtMidi::UNIX_JACK;
        try {
            client_->midi.closePort();
        } catch (const RtMidiError&) {
        }
        // RtMidi's JACK output frees its ring buffer before it closes its
        // client, while JACK's own thread may still be in a cycle that reads
        // it. Once the port is closed no new cycle touches the buffer: let
        // the one in flight end before the client goes.
        if (over_jack) std::this_thread::sleep_for(JACK_GRAPH_SETTLE);
    }

    std::optional<MidiConnectError> open(std::size_t port, std::string_view connection_name, RtMidiApi api,
                                         const std::string& client_name) {
        return open_port(client_, port, connection_name, api, client_name, [](RtMidiOut&) {});
    }

    // RtMidi returns once the message has gone out: ALSA drains its output
    // queue, the multimedia service waits for the System Exclusive buffer.
    // JACK only queues it for the next cycle, which closing the port awaits.
    Status<MidiSendError> send(std::span<const std::uint8_t> message) override {
        try {
            (void)client_->errors.take();
            client_->midi.sendMessage(message.data(), message.size());
            if (auto error = client_->errors.take()) return send_error(error->type, error->text);
        } catch (const RtMidiError& e) {
            return send_error(e.getType(), e.getMessage());
        }
        return {};
    }

private:
    static MidiSendError send_error(RtMidiError::Type type, std::string text) {
        auto kind = type == RtMidiError::INVALID_PARAMETER ? MidiSendError::Kind::InvalidData
                                                           : MidiSendError::Kind::Other;
        return MidiSendError{kind, std::move(text)};
    }

    std::unique_ptr<OutputClient> client_;
};

}  // namespace

RtMidiApi system_midi_api() {
#if defined(_WIN32)
    return RtMidiApi::WindowsMultimedia;
#elif defined(__APPLE__)
    return RtMidiApi::CoreMidi;
#else
    return RtMidiApi::Alsa;
#endif
}

RtMidiPorts::RtMidiPorts(RtMidiApi api, std::string client_name)
    : api_(api), client_name_(std::move(client_name)) {}

std::vector<std::optional<std::string>> RtMidiPorts::input_port_names() {
    return list_port_names<InputClient>(api_, client_name_);
}

std::vector<std::optional<std::string>> RtMidiPorts::output_port_names() {
    return list_port_names<OutputClient>(api_, client_name_);
}

Expected<std::unique_ptr<MidiInput>, MidiConnectError> RtMidiPorts::connect_input(
    std::size_t port, std::string_view connection_name, MidiHandler handler) {
    auto connection = std::make_unique<RtMidiInputConnection>(std::move(handler));
    // On failure the connection goes here, and the handler with it.
    if (auto error = connection->open(port, connection_name, api_, client_name_)) return std::move(*error);
    return std::unique_ptr<MidiInput>(std::move(connection));
}

Expected<std::unique_ptr<MidiOutput>, MidiConnectError> RtMidiPorts::connect_output(
    std::size_t port, std::string_view connection_name) {
    auto connection = std::make_unique<RtMidiOutputConnection>();
    if (auto error = connection->open(port, connection_name, api_, client_name_)) return std::move(*error);
    return std::unique_ptr<MidiOutput>(std::move(connection));
}

}  // namespace kelto_core
