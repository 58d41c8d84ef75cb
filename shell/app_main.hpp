#pragma once

namespace zolt::shell {

// Assembles the application, builds it with the fixed configuration and runs the event loop.
int app_main(int argc, char** argv);

}  // namespace zolt::shell
