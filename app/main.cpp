#include <fmt/format.h>

#include <cstring>

// The program entry; the command grammar and dispatch grow here.
int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0 || std::strcmp(argv[i], "-V") == 0) {
      fmt::print("velk {}\n", VELK_VERSION);
      return 0;
    }
  }
  fmt::print("velk {}\n", VELK_VERSION);
  return 0;
}
