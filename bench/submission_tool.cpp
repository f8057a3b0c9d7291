// Command-line driver of the submission archive and the project extraction
// for the whole-command comparisons in submission_compare.py:
//   submission_tool pack <exercise dir> <out.zip> <threads>
//   submission_tool extract <archive.zip> <target dir>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "plugins/extraction.h"
#include "plugins/plugin_dispatch.h"
#include "plugins/submission_archive.h"
#include "util/error.h"
#include "util/file_util.h"

namespace {

// Shared by every failing step of both commands: prints the full error chain to stderr and gives
// exit code 1.
int fail(const velk::Error& e) {
  std::fprintf(stderr, "error: %s\n", velk::error_chain(e).c_str());
  return 1;
}

int pack(const char* dir, const char* out, unsigned threads) {
  // The archive is built whole in memory before anything is written, so a failed build leaves no
  // output file.
  auto bytes = velk::build_submission_archive(dir, velk::ArchiveFormat::Zip, false, false, threads);
  if (!bytes) return fail(bytes.error());
  auto written = velk::write_to_file(*bytes, out);
  if (!written) return fail(written.error());
  return 0;
}

int extract(const char* archive, const char* target) {
  auto bytes = velk::read_file(archive);
  if (!bytes) return fail(bytes.error());
  auto reader = velk::ArchiveReader::create(std::move(*bytes), velk::ArchiveFormat::Zip);
  if (!reader) return fail(reader.error());
  // The plugin kind comes from the archive's contents, and the same reader is then handed to the
  // extraction.
  auto kind = velk::detect_language_plugin_in_archive(*reader);
  if (!kind) return fail(kind.error());
  auto done = velk::extract_project_with_plugin(*kind, *reader, target, false);
  if (!done) return fail(done.error());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // With no command the empty string matches neither branch, so usage is printed with exit code 2.
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "pack" && argc == 5) {
    // strtoul gives 0 for text that is not a number, and that 0 is passed on as the thread count.
    return pack(argv[2], argv[3], static_cast<unsigned>(std::strtoul(argv[4], nullptr, 10)));
  }
  if (command == "extract" && argc == 4) return extract(argv[2], argv[3]);
  std::fprintf(stderr,
               "usage: submission_tool pack <dir> <out.zip> <threads>\n"
               "       submission_tool extract <archive.zip> <target>\n");
  return 2;
}
