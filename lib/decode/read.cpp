/*
 * Non-template readers behind read_value: integers and floats go through Source::read_number, and
 * lists and maps are wrapped as CompoundVisitors handed to read_compound.
 */
#include "decode/read.h"

namespace velk {

bool skip_thunk(Source& source, void*) { return source.skip(); }

namespace {

template <typename I>
bool read_int(Source& source, I& out, const char* name) {
  Number n;
  if (!source.read_number(n, name)) return false;
  // The range or type message becomes a failure of the source, so it carries the source's path and
  // position.
  if (auto message = number_to_integer(n, out)) return source.fail(std::move(*message));
  return true;
}

}  // namespace

bool read_integer(Source& source, std::uint32_t& out) { return read_int(source, out, "u32"); }
bool read_integer(Source& source, std::int32_t& out) { return read_int(source, out, "i32"); }
bool read_integer(Source& source, std::uint64_t& out) { return read_int(source, out, "u64"); }
bool read_integer(Source& source, std::int64_t& out) { return read_int(source, out, "i64"); }

bool read_float(Source& source, double& out) {
  Number n;
  // Any kind is accepted; integers are converted, so those above 2^53 may round.
  if (!source.read_number(n, "f64")) return false;
  out = n.to_double();
  return true;
}

namespace detail {

bool read_list(Source& source, bool (*visit)(SeqAccess&, void*), void* list) {
  // The map slot is null, so only an array is accepted as a list; read_map below leaves the
  // sequence slot null in turn.
  return source.read_compound(CompoundVisitor{"a sequence", nullptr, visit, list});
}

bool read_map(Source& source, bool (*visit)(MapAccess&, void*), void* map) {
  return source.read_compound(CompoundVisitor{"a map", visit, nullptr, map});
}

}  // namespace detail
}  // namespace velk
