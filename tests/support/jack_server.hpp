#pragma once

#include <string>
#include <string_view>

#include <sys/types.h>

namespace quorvell::testing {

// A name no other test process running now uses: `stem`, this process's id
// and a counter. JACK clients need one each: jack2 names a client's socket
// after the client alone, not its server, so clients of the same name on two
// servers shut each other out.
std::string unique_jack_name(std::string_view stem);

// A JACK server of the test's own, on the dummy back end (no sound hardware),
// under a name of its own. While it runs, JACK clients made in this process
// (RtMidi's among them) reach it through JACK_DEFAULT_SERVER. Stopped when
// destroyed, and by the system should the test process die first.
//
// Run one at a time: jack2 keeps a metadata database shared by all servers
// of a user, and a server that stops deletes it under the clients of any
// other (they crash with SIGBUS, or hang). That includes a JACK of the
// user's own, on a desktop that runs one: run these tests as another user
// there. Each server takes about 40 MB of /dev/shm.
class JackServer {
public:
    // Starts the server and waits until it takes clients.
    JackServer();
    ~JackServer();
    JackServer(const JackServer&) = delete;
    JackServer& operator=(const JackServer&) = delete;

    bool ready() const { return ready_; }
    const std::string& name() const { return name_; }
    // What the server printed, to show when it did not start.
    std::string output() const;

private:
    bool takes_clients() const;
    bool reaped();
    void stop();
    void remove_leftovers() const;

    std::string name_;
    pid_t pid_ = -1;
    int output_fd_ = -1;
    bool ready_ = false;
};

}  // namespace quorvell::testing
