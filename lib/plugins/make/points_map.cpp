/*
 * Keeps test names and their point lists in one append-only string, plus an open-addressing table
 * of offsets into it. An entry is a 32-bit name length, the name, a 32-bit points length, then the
 * points, each ended by a line feed. Assigning a name again appends a fresh entry and repoints its
 * slot. Taking points overwrites the length with kTaken, so the entry stays as a probe stop.
 * `size_` counts the names whose points are not taken.
 */
#include "plugins/make/points_map.h"

#include <cstring>
#include <functional>

namespace velk {

namespace {

// Stored in host byte order; `length_at` reads it with memcpy because entry offsets need not be
// aligned.
void append_length(std::string& text, size_t length) {
  const auto value = static_cast<uint32_t>(length);
  text.append(reinterpret_cast<const char*>(&value), sizeof value);
}

uint32_t length_at(const std::string& text, size_t at) {
  uint32_t value = 0;
  std::memcpy(&value, text.data() + at, sizeof value);
  return value;
}

size_t hash_of(std::string_view name) { return std::hash<std::string_view>{}(name); }

}  // namespace

PointsMap::PointsMap(
    std::initializer_list<std::pair<std::string, std::vector<std::string>>> entries) {
  for (const auto& [name, points] : entries)
    assign(name, std::vector<std::string_view>(points.begin(), points.end()));
}

PointsMap::Entry PointsMap::entry_at(uint64_t offset) const {
  // An entry: the name's length, the name, the points' length, the points.
  const uint32_t name_length = length_at(text_, offset);
  const size_t name_at = offset + sizeof(uint32_t);
  const uint32_t points_length = length_at(text_, name_at + name_length);
  const size_t points_at = name_at + name_length + sizeof(uint32_t);
  // A taken entry yields empty points, so its stale text is never read.
  const bool taken = points_length == kTaken;
  return Entry{.name = std::string_view(text_).substr(name_at, name_length),
               .points = std::string_view(text_).substr(points_at, taken ? 0 : points_length),
               .taken = taken};
}

size_t PointsMap::slot_of(std::string_view name) const {
  const size_t mask = slots_.size() - 1;
  // Linear probing over a power-of-two table: with 16 slots a hash of 42 starts at slot 10. It
  // ends at the name or an empty slot, and an empty slot exists because the table is at most half
  // full.
  for (size_t slot = hash_of(name) & mask;; slot = (slot + 1) & mask) {
    if (slots_[slot] == 0 || entry_at(slots_[slot] - 1).name == name) return slot;
  }
}

void PointsMap::grow() {
  std::vector<uint64_t> old = std::move(slots_);
  // Starts at 16 slots and doubles; every offset is placed again because slots depend on the mask.
  slots_.assign(old.empty() ? 16 : old.size() * 2, 0);
  for (uint64_t offset : old) {
    if (offset != 0) slots_[slot_of(entry_at(offset - 1).name)] = offset;
  }
}

void PointsMap::assign(std::string_view name, const std::vector<std::string_view>& points) {
  // Keeps the table at most half full after the insert: with 16 slots and `size_` 8, (8+1)*2 = 18
  // > 16, so the table grows to 32.
  if ((size_ + 1) * 2 > slots_.size()) grow();
  const size_t slot = slot_of(name);
  // Only a new name or a taken one counts; replacing live points keeps the count.
  if (slots_[slot] == 0 || entry_at(slots_[slot] - 1).taken) ++size_;
  // A name given again leaves its earlier entry behind in the text: the
  // text never outgrows the file it was read from.
  slots_[slot] = text_.size() + 1;
  append_length(text_, name.size());
  text_.append(name);
  size_t points_length = 0;
  for (std::string_view point : points) points_length += point.size() + 1;
  append_length(text_, points_length);
  for (std::string_view point : points) {
    text_.append(point);
    text_ += '\n';
  }
}

std::vector<std::string> PointsMap::take(std::string_view name) {
  if (slots_.empty()) return {};
  const size_t slot = slot_of(name);
  if (slots_[slot] == 0) return {};
  const Entry entry = entry_at(slots_[slot] - 1);
  if (entry.taken) return {};
  std::vector<std::string> points;
  // Each point ends in a line feed, so `find` always stops inside the points.
  for (size_t at = 0; at < entry.points.size();) {
    const size_t end = entry.points.find('\n', at);
    points.emplace_back(entry.points.substr(at, end - at));
    at = end + 1;
  }
  // The name stays, marked, so that probing for other names still passes
  // over its slot.
  const uint32_t taken = kTaken;
  // The points-length field sits just before the points; it is rewritten in place.
  std::memcpy(text_.data() + (entry.points.data() - text_.data()) - sizeof taken, &taken,
              sizeof taken);
  --size_;
  return points;
}

bool PointsMap::operator==(const PointsMap& other) const {
  // Taken entries are skipped on both sides, and equal counts make the one-way check enough.
  if (size_ != other.size_) return false;
  for (uint64_t offset : slots_) {
    if (offset == 0) continue;
    const Entry entry = entry_at(offset - 1);
    if (entry.taken) continue;
    if (other.slots_.empty()) return false;
    const uint64_t found = other.slots_[other.slot_of(entry.name)];
    if (found == 0) return false;
    const Entry theirs = other.entry_at(found - 1);
    if (theirs.taken || theirs.points != entry.points) return false;
  }
  return true;
}

}  // namespace velk
