/*
 * Turns an archive into a list of EntrySummary values that tests compare with ==, reading every
 * entry of one new pass in order. Errors do not end the test; they become summaries whose text is
 * "!" followed by the error chain, so an expected list can hold failures next to good entries.
 */
#include "framework/archive_summary.h"

#include "util/error.h"

namespace velk::testing {

namespace {

// Appends rather than prepends: g++ 12 warns wrongly on "!" + string at -O3.
std::string failed(const Error& e) {
  std::string text = "!";
  text += error_chain(e);
  return text;
}

}  // namespace

// GoogleTest prints mismatched lists with this, e.g. {ex/ dir ""} or {ex/a.txt file "alpha"}.
std::ostream& operator<<(std::ostream& os, const EntrySummary& e) {
  return os << "{" << e.path << (e.dir ? " dir" : "") << (e.file ? " file" : "") << " \""
            << e.content << "\"}";
}

std::vector<EntrySummary> summarize(ArchiveReader& reader) {
  std::vector<EntrySummary> out;
  auto pass = reader.iter();
  // A pass that cannot start gives a single summary with only the path text set.
  if (!pass) return {{failed(pass.error())}};
  for (;;) {
    auto entry = pass->next_entry();
    if (!entry) {
      // An entry error is added after the entries already read and ends the pass.
      out.push_back({failed(entry.error())});
      break;
    }
    // An empty entry marks the end of the archive.
    if (!*entry) break;
    EntrySummary s;
    auto path = (*entry)->path();
    // Path and read failures are recorded in their own fields, and the loop goes on to the next
    // entry.
    s.path = path ? path->string() : failed(path.error());
    s.dir = (*entry)->is_dir();
    s.file = (*entry)->is_file();
    auto content = read_to_end((*entry)->reader());
    s.content = content ? *content : failed(content.error());
    out.push_back(std::move(s));
  }
  return out;
}

std::vector<EntrySummary> summarize(std::string bytes, ArchiveFormat format) {
  auto reader = ArchiveReader::create(std::move(bytes), format);
  if (!reader) return {{failed(reader.error())}};
  return summarize(*reader);
}

}  // namespace velk::testing
