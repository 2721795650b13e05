#pragma once

#include <string>
#include <vector>

#include <fmt/format.h>

namespace quorvell::testing {

// A progress reporter that writes down every call: "status Erasing...",
// "progress 0.5", "busy true".
struct RecordingReporter {
    std::vector<std::string> calls;

    void set_progress(float fraction) { calls.push_back(fmt::format("progress {}", fraction)); }
    void set_status(std::string text) { calls.push_back("status " + text); }
    void set_busy(bool busy) { calls.push_back(fmt::format("busy {}", busy)); }

    // The fractions alone, in order.
    std::vector<float> progress() const {
        std::vector<float> values;
        for (const auto& call : calls)
            if (call.starts_with("progress ")) values.push_back(std::stof(call.substr(9)));
        return values;
    }
};

}  // namespace quorvell::testing
