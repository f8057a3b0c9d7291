// Shows a selection list in the real terminal and prints what came of it,
// so that the end-to-end test can drive the list before any command uses it.
// Usage: velk_list_driver TITLE [ITEM...]
#include <fmt/format.h>

#include <string>
#include <vector>

#include "app/interactive/interactive_list.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    fmt::print(stderr, "usage: velk_list_driver TITLE [ITEM...]\n");
    return 2;
  }
  std::vector<std::string> items(argv + 2, argv + argc);
  auto choice = velk::interactive_list(argv[1], items);
  if (!choice) {
    fmt::print("error: {}\n", choice.error().message());
    return 1;
  }
  if (*choice) {
    fmt::print("chosen: {}\n", **choice);
  } else {
    fmt::print("no choice\n");
  }
  return 0;
}
