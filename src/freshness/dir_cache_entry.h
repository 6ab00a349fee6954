#pragma once
// How the directory result cache keeps one slot's content: a single
// allocation holding the fixed fields and the texts side by side, its path's
// folder part shared with the other items of that folder. For dir_cache.cpp
// alone; every function here runs under the lock of the entry's slot.
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "KalimoProcs/day_stamp.h"
#include "KalimoProcs/text.h"

namespace freshness::cacheentry {

using daystamp::DayStamp;
using text::Text;
using text::TextView;

// The folder part of stored paths, up to and including the last backslash:
// the items of one folder share it instead of each holding it whole. Its text
// never changes; `refs` counts the entries holding it and the table's
// reference to the folder last stored.
struct Folder {
  std::atomic<uint32_t> refs;
  uint32_t length;

  const char16_t* Units() const { return reinterpret_cast<const char16_t*>(this + 1); }
  TextView Text() const { return TextView(Units(), length); }
};

inline Folder* NewFolder(TextView text) {
  void* memory = std::malloc(sizeof(Folder) + text.size() * sizeof(char16_t));
  if (!memory) return nullptr;
  Folder* f = new (memory) Folder{{1}, uint32_t(text.size())};
  std::memcpy(reinterpret_cast<char16_t*>(f + 1), text.data(), text.size() * sizeof(char16_t));
  return f;
}

inline void Hold(Folder* f) {
  if (f) f->refs.fetch_add(1, std::memory_order_relaxed);
}

inline void Release(Folder* f) {
  if (f && f->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) std::free(f);
}

// Where a path divides into the shared folder part and the item's own name.
inline size_t FolderLength(TextView path) {
  const size_t cut = path.rfind(u'\\');
  return cut == TextView::npos ? 0 : cut + 1;
}

// The texts of an entry, in the order they lie in its storage; kName is the
// path after its folder part.
enum TextIndex : size_t { kName, kTypeText, kTypeSortText, kGroupText, kFreshText, kTextCount };

// Longer texts are not kept (no name or column text comes near).
constexpr size_t kMaxTextUnits = UINT16_MAX;

// One slot's content in a single allocation: the fixed fields, then the code
// units of its texts one after another. A new entry costs what it holds and
// no more: on a first visit every stored item is memory the process has not
// touched before, and such memory is paid for by the byte.
struct Entry {
  DayStamp FreshTime;
  Folder* folder;     // null when the path has no backslash
  uint32_t owned;     // its place in the stripe's list of entries
  uint32_t capacity;  // code units of room for the texts
  uint16_t length[kTextCount];
  int8_t LastResult;
  uint8_t Flags;
  uint8_t FreshMode;

  char16_t* Units() { return reinterpret_cast<char16_t*>(this + 1); }
  const char16_t* Units() const { return reinterpret_cast<const char16_t*>(this + 1); }
  TextView TextAt(size_t i) const {
    size_t offset = 0;
    for (size_t k = 0; k < i; ++k) offset += length[k];
    return TextView(Units() + offset, length[i]);
  }
  bool Holds(TextView path) const {
    const TextView folderText = folder ? folder->Text() : TextView();
    return path.size() == folderText.size() + length[kName] && path.starts_with(folderText) &&
           path.substr(folderText.size()) == TextAt(kName);
  }
  Text Key() const { return (folder ? Text(folder->Text()) : Text()) + Text(TextAt(kName)); }
  size_t Bytes() const { return sizeof(Entry) + size_t(capacity) * sizeof(char16_t); }
};
static_assert(sizeof(Entry) % alignof(char16_t) == 0);

// Room for `units` code units, rounded up to what the allocator hands out anyway.
inline uint32_t CapacityFor(size_t units) {
  constexpr size_t kGrain = 16;
  const size_t bytes = (sizeof(Entry) + units * sizeof(char16_t) + kGrain - 1) / kGrain * kGrain;
  return uint32_t((bytes - sizeof(Entry)) / sizeof(char16_t));
}

inline Entry* NewEntry(size_t units) {
  const uint32_t capacity = CapacityFor(units);
  void* memory = std::malloc(sizeof(Entry) + size_t(capacity) * sizeof(char16_t));
  if (!memory) return nullptr;
  Entry* e = new (memory) Entry{};
  e->capacity = capacity;
  return e;
}

inline void FreeEntry(Entry* e) {
  if (!e) return;
  Release(e->folder);
  std::free(e);
}

// Copies the texts into `e`, whose room the caller checked; none of them may
// lie in `e` itself.
inline void WriteTexts(Entry& e, const std::array<TextView, kTextCount>& texts) {
  char16_t* out = e.Units();
  for (size_t i = 0; i < kTextCount; ++i) {
    if (!texts[i].empty()) std::memcpy(out, texts[i].data(), texts[i].size() * sizeof(char16_t));
    out += texts[i].size();
    e.length[i] = uint16_t(texts[i].size());
  }
}

}  // namespace freshness::cacheentry
