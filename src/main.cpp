/*
 * Process entry point; the exit code is whatever velsor::program_main returns.
 */
#include "app/startup.hpp"

int main(int argc, char** argv) { return velsor::program_main(argc, argv); }
