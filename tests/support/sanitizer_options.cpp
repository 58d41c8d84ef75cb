// Built into the sanitizer tree's test programs, so that every way of running them agrees.

// Only these two libraries' own leaks are tolerated: caches they keep for the life of the process.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig\n"
         "leak:libjavascriptcoregtk\n";
}

// An undefined-behaviour report fails the test instead of scrolling past.
extern "C" const char* __ubsan_default_options() { return "halt_on_error=1:print_stacktrace=1"; }
