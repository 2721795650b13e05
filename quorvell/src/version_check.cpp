#include "version_check.hpp"

namespace quorvell {

void check_version(UiHandle, Platform&) {}

}  // namespace quorvell
