#pragma once
// The deep-link facility: links of the configured schemes on a launch's command line.
#include "platform/platform.hpp"

namespace zolt::platform {

std::unique_ptr<DeepLinks> make_deep_links(std::vector<std::string> schemes, const std::vector<std::string>& launch_args);

}  // namespace zolt::platform
