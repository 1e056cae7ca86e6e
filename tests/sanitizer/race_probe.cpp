// Races on purpose, with the thread-sanitizer build's built-in suppressions linked in: the
// check must still report it, or the suppressions hide races of ours.

#include <cstdio>
#include <thread>

namespace {
int gCount = 0;

void bump() {
  for (int i = 0; i < 1000; ++i)
    gCount = gCount + 1;
}
} // namespace

int main() {
  std::thread other(bump);
  bump();
  other.join();
  std::printf("race_probe: %d\n", gCount);
  return 0;
}
