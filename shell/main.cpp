/*
 * Process entry point; runs the application with its built-in pages.
 */
#include "shell/app_main.hpp"

int main(int argc, char** argv) { return zolt::shell::app_main(argc, argv); }
