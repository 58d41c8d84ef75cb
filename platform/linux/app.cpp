#include "platform/platform.hpp"

namespace zolt::platform {

std::unique_ptr<AppBuilder> make_app_builder(int, char**) { return nullptr; }

}  // namespace zolt::platform
