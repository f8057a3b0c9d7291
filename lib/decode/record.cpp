/*
 * Reads records and enumerations described by RecordDesc and EnumDesc through a Source's compound
 * and enum visitors. An object's entries are matched to fields, and a 64-bit mask records which
 * were seen. Entries with no field are buffered when flattened members exist and are offered to
 * them only after the object ends. An array gives the fields positionally.
 */
#include "decode/record.h"

#include <cstdio>
#include <cstdlib>

#include "decode/buffered_source.h"
#include "decode/messages.h"

namespace velk {

namespace {

// The seen-set of a record is one 64-bit mask.
constexpr std::size_t kMaxFields = 64;

}  // namespace

// Aborts above 64 fields because read_record_entries gives each field one bit of a 64-bit mask.
// `keys_` lists only own fields, but the array text counts every field.
RecordDesc::RecordDesc(std::string_view name, std::initializer_list<FieldDesc> fields)
    : name_(name), expecting_("struct " + std::string(name)), fields_(fields) {
  if (fields_.size() > kMaxFields) {
    std::fputs("a record description has more than 64 fields\n", stderr);
    std::abort();
  }
  for (const auto& f : fields_) {
    if (f.presence == Presence::Flatten) {
      has_flatten_ = true;
    } else {
      keys_.push_back(f.key);
    }
  }
  expecting_array_ = messages::with_elements(expecting_, fields_.size());
}

// expecting_array_ is derived from expecting_, so it must be rebuilt here.
RecordDesc& RecordDesc::expecting(std::string_view text) {
  expecting_ = text;
  expecting_array_ = messages::with_elements(expecting_, fields_.size());
  return *this;
}

// Scans circularly from `hint`: with 4 fields and hint 3, it tries 3, 0, 1, 2. A hint equal to the
// field count wraps to 0.
int RecordDesc::find(std::string_view key, std::size_t hint) const {
  const std::size_t n = fields_.size();
  for (std::size_t k = 0; k < n; ++k) {
    std::size_t i = hint + k;
    if (i >= n) i -= n;
    const auto& f = fields_[i];
    if (f.presence != Presence::Flatten &&
        (f.key == key || (!f.other_key.empty() && f.other_key == key))) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

std::optional<std::size_t> EnumDesc::find(std::string_view variant) const {
  for (std::size_t i = 0; i < variants.size(); ++i) {
    if (variants[i] == variant) return i;
  }
  return std::nullopt;
}

namespace {

struct RecordVisit {
  const RecordDesc* desc;
  void* object;
};

using Pending = std::vector<std::pair<std::string, std::optional<BufferedValue>>>;

// The entries that a record with flattened fields did not claim, offered to
// one flattened member: it takes those it wants, walking them once.
class PendingMapAccess final : public MapAccess {
 public:
  // Walks the pending entries once with a cursor, so each flattened member sees each entry at most
  // one time.
  PendingMapAccess(Source& outer, Pending& entries, bool (*takes)(std::string_view))
      : outer_(outer), entries_(entries), takes_(takes) {}

  bool next_key(KeyRef& key, bool& has_key) override {
    while (next_ < entries_.size()) {
      auto& entry = entries_[next_++];
      // A taken entry is moved out and reset, so later flattened members never see it; a null
      // `takes_` takes every entry still left.
      if (entry.second && (takes_ == nullptr || takes_(entry.first))) {
        current_ = std::move(*entry.second);
        entry.second.reset();
        key = KeyRef{entry.first, std::nullopt};
        has_key = true;
        return true;
      }
    }
    has_key = false;
    return true;
  }

  // Reads the value that the last next_key moved into `current_`, so next_key must come first.
  bool value(ReadFn read, void* target) override {
    // Failures here have no path of their own: they carry the enclosing
    // record's path and, from text, the position of its end.
    BufferedSource source(current_, &outer_.failure());
    return read(source, target);
  }

  Source& source() override { return outer_; }

 private:
  Source& outer_;
  Pending& entries_;
  bool (*takes_)(std::string_view);
  std::size_t next_ = 0;
  BufferedValue current_;
};

}  // namespace

// Matches each entry to a field and reads it straight into `object`, then checks required fields,
// then feeds the leftovers to flattened members.
bool read_record_entries(MapAccess& map, const RecordDesc& desc, void* object) {
  Source& source = map.source();
  const auto& fields = desc.fields();
  std::uint64_t seen = 0;
  std::size_t hint = 0;
  Pending pending;
  for (;;) {
    KeyRef key;
    bool has_key = false;
    if (!map.next_key(key, has_key)) return false;
    if (!has_key) break;
    int index = -1;
    // A key given by index is used directly; an index out of range or naming a flattened field is
    // treated as unknown.
    if (key.index) {
      if (*key.index < fields.size() && fields[*key.index].presence != Presence::Flatten) {
        index = static_cast<int>(*key.index);
      }
    } else {
      index = desc.find(key.text, hint);
    }
    // The next search starts just after this field, so keys given in declaration order are found
    // on the first comparison.
    if (index >= 0) hint = static_cast<std::size_t>(index) + 1;
    if (index < 0) {
      // With flattened fields, unknown keys are buffered and never refused, even when unknown
      // fields are denied.
      if (desc.has_flatten()) {
        pending.emplace_back(std::string(key.text), BufferedValue());
        if (!map.value(&read_thunk<BufferedValue>, &*pending.back().second)) return false;
      } else if (desc.denies_unknown_fields()) {
        return source.fail(messages::unknown_field(key.text, desc.keys()));
      } else if (!map.value(&skip_thunk, nullptr)) {
        return false;
      }
      continue;
    }
    const std::uint64_t bit = std::uint64_t{1} << index;
    const FieldDesc& field = fields[static_cast<std::size_t>(index)];
    // The failure is deferred and happens before the member is read a second time.
    if ((seen & bit) != 0) return source.fail_deferred(messages::duplicate_field(field.key));
    seen |= bit;
    if (!map.value(field.read, object)) return false;
  }
  // Runs only after the whole object, so a missing field is reported even when a later key would
  // have supplied it; Optional, Default and Flatten fields are exempt.
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].presence == Presence::Required && (seen & (std::uint64_t{1} << i)) == 0) {
      return source.fail_deferred(messages::missing_field(fields[i].key));
    }
  }
  // Flattened members run in declaration order, each taking from what earlier ones left; entries
  // no member takes are dropped.
  for (const auto& f : fields) {
    if (f.presence != Presence::Flatten) continue;
    PendingMapAccess access(source, pending, f.takes);
    if (!f.read_flattened(access, object)) return false;
  }
  return true;
}

namespace {

bool visit_record_map(MapAccess& map, void* ctx) {
  auto& visit = *static_cast<RecordVisit*>(ctx);
  return read_record_entries(map, *visit.desc, visit.object);
}

// Exactly one element per field is requested. An Optional field has no default here, so with
// fields id and name, the array [1] fails as "invalid length 1" against the array expectation
// text.
bool visit_record_seq(SeqAccess& seq, void* ctx) {
  auto& visit = *static_cast<RecordVisit*>(ctx);
  const RecordDesc& desc = *visit.desc;
  const auto& fields = desc.fields();
  for (std::size_t i = 0; i < fields.size(); ++i) {
    bool has = false;
    if (!seq.next(has)) return false;
    if (!has) {
      if (fields[i].presence == Presence::Default) continue;
      return seq.source().fail_deferred(messages::invalid_length(i, desc.expecting_array()));
    }
    if (!seq.element(fields[i].read, visit.object)) return false;
  }
  return true;
}

}  // namespace

bool read_record(Source& source, const RecordDesc& desc, void* object) {
  RecordVisit visit{&desc, object};
  CompoundVisitor visitor{desc.expecting(), &visit_record_map,
                          desc.has_flatten() ? nullptr : &visit_record_seq, &visit,
                          "field identifier"};
  return source.read_compound(visitor);
}

bool read_variant_record(VariantAccess& access, const RecordDesc& desc, void* object) {
  RecordVisit visit{&desc, object};
  CompoundVisitor visitor{desc.expecting(), &visit_record_map,
                          desc.has_flatten() ? nullptr : &visit_record_seq, &visit,
                          "field identifier"};
  return access.compound(visitor);
}

// The variant's index is stored, then the content must be a unit; any other content fails inside
// access.unit().
bool read_unit_enum(Source& source, const EnumDesc& desc, std::size_t& index) {
  return read_enum(source, desc, [&index](std::size_t variant, VariantAccess& access) {
    index = variant;
    return access.unit();
  });
}

}  // namespace velk
