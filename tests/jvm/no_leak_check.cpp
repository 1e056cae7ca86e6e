// Linked into the test programs that start a JVM.

#if defined(__SANITIZE_ADDRESS__)
// LeakSanitizer stops every thread to scan its stack and cannot do that to the JVM's threads (its
// tracer faults on their guard pages), so leak checking is off in the JVM test programs only;
// the other suites check our code for leaks. Address checking stays on.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; } // NOLINT
#endif
