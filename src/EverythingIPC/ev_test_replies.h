#pragma once
// Reply records built by hand for the client's tests, in the layout the
// service sends: a 20-byte header, an item table of (flags, data offset) and
// each item's data after it.
#include <cstdint>
#include <vector>

#include "EverythingIPC/ev_records.h"
#include "KalimoProcs/text.h"

namespace everything::testing {

struct ReplyItemSpec {
  text::Text name;
  int64_t value = 0;  // size or FILETIME
  bool folder = true;
};

inline void Put32At(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}
inline void Append32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
inline void Append64(std::vector<uint8_t>& b, int64_t v) {
  for (int i = 0; i < 8; ++i) b.push_back(uint8_t(uint64_t(v) >> (8 * i)));
}

// Where the item table starts: after the five fixed fields.
inline constexpr size_t kReplyItemTable = 20;

// The fixed fields of a reply of `count` items, and room for its item table.
// `total` 0 means the item count.
inline std::vector<uint8_t> ReplyHead(size_t count, uint32_t total, uint32_t requestFlags, uint32_t sort) {
  std::vector<uint8_t> b;
  Append32(b, total ? total : uint32_t(count));
  Append32(b, uint32_t(count));
  Append32(b, 0);
  Append32(b, requestFlags);
  Append32(b, sort);
  b.resize(b.size() + 8 * count);
  return b;
}

// Items with names (request flags 0x14 or 0x44). `total` 0 means the item count.
inline std::vector<uint8_t> BuildReply(const std::vector<ReplyItemSpec>& items, uint32_t sort,
                                       uint32_t total = 0, uint32_t requestFlags = kRequestFullPath | kRequestDateModified) {
  std::vector<uint8_t> b = ReplyHead(items.size(), total, requestFlags, sort);
  const size_t table = kReplyItemTable;
  for (size_t i = 0; i < items.size(); ++i) {
    Put32At(b, table + 8 * i, items[i].folder ? kItemFolder : 0);
    Put32At(b, table + 8 * i + 4, uint32_t(b.size()));
    Append32(b, uint32_t(items[i].name.size()));
    for (char16_t c : items[i].name) {
      b.push_back(uint8_t(c));
      b.push_back(uint8_t(c >> 8));
    }
    b.push_back(0);
    b.push_back(0);
    Append64(b, items[i].value);
  }
  return b;
}

// One item with only a date (request flags 0x40); no items when `fileTime` is empty.
inline std::vector<uint8_t> BuildDateReply(const std::vector<int64_t>& fileTimes, uint32_t total = 0) {
  std::vector<uint8_t> b = ReplyHead(fileTimes.size(), total, kRequestDateModified, kSortDateModifiedDescending);
  const size_t table = kReplyItemTable;
  for (size_t i = 0; i < fileTimes.size(); ++i) {
    Put32At(b, table + 8 * i, 0);
    Put32At(b, table + 8 * i + 4, uint32_t(b.size()));
    Append64(b, fileTimes[i]);
  }
  return b;
}

// A UTC FILETIME for a day number since 1899-12-30 (no local offset).
inline int64_t FileTimeOfDay(double day) { return int64_t((day + 109205.0) * 864000000000.0); }

}  // namespace everything::testing
