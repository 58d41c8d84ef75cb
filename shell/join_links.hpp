#pragma once
// Join links (zolt://join/<invite>) handed to the friends panel.
#include "platform/platform.hpp"

namespace zolt::shell {

// The listener for the deep-link facility's "deep-link://new-url".
void on_deep_link(platform::App& app, const Json& payload);

// The set-up hook's join-link step: the listener, then the link of the program's own launch.
void listen_for_join_links(platform::App& app);

}  // namespace zolt::shell
