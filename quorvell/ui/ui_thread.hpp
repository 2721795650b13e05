#pragma once

#include <functional>
#include <string>

#include <kelto_core/result.hpp>

namespace quorvell::ui {

struct PostRefused {
    std::string diagnostic() const { return "no UI event loop can take the closure"; }
};

// Queues `closure` for the UI thread's event loop, from any thread. Closures
// run one at a time, in posting order; one posted before the loop starts
// waits for it. Refused once the loop has ended (the window was closed) or
// when no UI exists; the closure is then destroyed unrun.
kelto_core::Status<PostRefused> post_to_ui(std::function<void()> closure);

// The UI side says when its loop can take posts: from the toolkit's start
// until the loop has ended.
void set_ui_loop_accepting(bool accepting);

}  // namespace quorvell::ui
