#include "bridge/dispatcher.hpp"

namespace zolt::bridge {

bool handle_invoke(platform::App&, platform::Invocation&) { return false; }

}  // namespace zolt::bridge
