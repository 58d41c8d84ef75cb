#pragma once
// How the process's allocator hands memory back: set once at start, before any other thread, by
// the program and by the benchmarks that measure what it does.
namespace zolt::platform {

void set_up_allocator();

}  // namespace zolt::platform
