/*
 * Prints one line on standard output and returns exit code 2.
 */
#include <cstdio>

int main() {
  std::puts("relief: the window comes with the live machine");
  return 2;
}
