// Leaks on purpose, with the sanitizer build's built-in suppressions linked in: the leak check
// must still report it, or the suppressions hide leaks of ours.

#include <cstdio>

namespace {
int* volatile gLost = nullptr;
}

int main() {
  gLost = new int[16];
  gLost = nullptr;
  std::puts("leak_probe: 64 bytes lost");
  return 0;
}
