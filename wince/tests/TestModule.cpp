// A small shared library for the module tests to load.
extern "C" __attribute__((visibility("default"))) int Answer() { return 42; }
