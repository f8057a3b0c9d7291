// A stand-in for a released program: the update tests serve it as the new
// executable and run it afterwards.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--version") == 0) std::puts("velk 9.9.9");
  return 0;
}
