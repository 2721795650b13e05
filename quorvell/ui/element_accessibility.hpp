#pragma once

namespace quorvell::ui {

// Answers assistive technology for every element that the window's
// description presents (each one that sets an `Accessible` property): its
// role and name as the description gives them, whether it is shown and
// enabled, a push button's default action, which does what a click does, and
// the progress bar's range and value. Nothing else: no element offers any
// other action, and none offers a value to be set.
// Call on the UI thread once the toolkit has started; calling again does
// nothing.
void install_element_accessibility();

}  // namespace quorvell::ui
