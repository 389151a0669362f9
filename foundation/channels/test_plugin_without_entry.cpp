// A library that is not a plugin: it lacks the registration export.
extern "C" __attribute__((visibility("default"))) int zelkNotAPlugin() { return 1; }
