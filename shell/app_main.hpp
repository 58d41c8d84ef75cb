#pragma once
#include "platform/platform.hpp"

namespace zolt::shell {

// Assembles the application, builds it with the fixed configuration and runs the event loop.
int app_main(int argc, char** argv);
// The same over another page store (test pages).
int app_main(int argc, char** argv, const platform::PageStore& pages);

}  // namespace zolt::shell
