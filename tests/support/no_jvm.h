#pragma once

#include <gtest/gtest.h>

/// Skips the test in a build with no JVM for its CPU (a cross build under qemu), naming why.
#ifdef QUOBI_NO_JVM
#define QUOBI_SKIP_WITHOUT_JVM() GTEST_SKIP() << "no JVM for this CPU: the runner's JVM host"
#else
#define QUOBI_SKIP_WITHOUT_JVM() static_cast<void>(0)
#endif
