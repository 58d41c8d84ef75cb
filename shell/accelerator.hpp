#pragma once
// The accelerator texts users write in tray_shortcut, read into a key combination.
#include "platform/platform.hpp"

namespace zolt::shell {

Result<platform::Accelerator> parse_accelerator(std::string_view text);

}  // namespace zolt::shell
