/*
 * Turns request bytes into a Request and a Selection into reply bytes, and damages replies on
 * demand. Faults act at two stages: ApplyItemFault changes the selected items before BuildReply
 * lays them out, so the reply stays well formed, while ApplyReplyFault overwrites or resizes the
 * finished bytes. Each of the two ignores the kinds that belong to the other. Numbers are written
 * low byte first, and positions inside a reply count from its first byte.
 */
#include "records.h"

#include <algorithm>
#include <cstring>

namespace evstub {
namespace {

uint32_t Read32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Overwrites four bytes that must already exist; Append32 grows the buffer first.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

void Append32(std::vector<uint8_t>& b, uint32_t v) {
  b.resize(b.size() + 4);
  Put32(b, b.size() - 4, v);
}

void Append64(std::vector<uint8_t>& b, uint64_t v) {
  Append32(b, uint32_t(v));
  Append32(b, uint32_t(v >> 32));
}

void Append16(std::vector<uint8_t>& b, char16_t u) {
  b.push_back(uint8_t(u));
  b.push_back(uint8_t(u >> 8));
}

// splitmix64: a reproducible stream from one number.
uint64_t NextRandom(uint64_t& state) {
  // The caller's state advances with each call, so the same seed gives the same sequence.
  uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

}  // namespace

bool ParseRequest(const uint8_t* data, size_t size, Request& out, std::string& error) {
  // The seven 4-byte fields fill 28 bytes, so 27 are refused, and out is left untouched.
  if (!data || size < kRequestTextOffset) {
    error = "request of " + std::to_string(size) + " bytes, shorter than its fixed fields";
    return false;
  }
  out.replyWindow = Read32(data);
  out.replyCode = Read32(data + 4);
  out.searchFlags = Read32(data + 8);
  out.firstResult = Read32(data + 12);
  out.maxResults = Read32(data + 16);
  out.requestFlags = Read32(data + 20);
  out.sort = Read32(data + 24);
  out.text.clear();
  out.terminated = false;
  // Text that runs out without a 0 unit is still accepted, with terminated left false; an odd last
  // byte is ignored.
  for (size_t at = kRequestTextOffset; at + 2 <= size; at += 2) {
    char16_t u = char16_t(data[at] | data[at + 1] << 8);
    if (u == 0) {
      out.terminated = true;
      break;
    }
    out.text += u;
  }
  return true;
}

std::vector<uint8_t> BuildReply(const Selection& selection, uint32_t firstResult, uint32_t requestFlags,
                                const ReplyValues& values) {
  // Bits outside the supported set are dropped, and the header reports what was really served, so
  // a reader can work out each item's layout from it.
  const uint32_t served = requestFlags & kRequestSupported;
  const size_t count = selection.items.size();
  std::vector<uint8_t> b;
  Append32(b, selection.total);
  Append32(b, uint32_t(count));
  Append32(b, firstResult);
  Append32(b, served);
  Append32(b, selection.sort);
  const size_t table = b.size();
  // The table is reserved before any item data, because an entry's offset is known only once the
  // data of the items before it has been appended.
  b.resize(table + kReplyEntryBytes * count);
  for (size_t i = 0; i < count; ++i) {
    const Item& item = *selection.items[i];
    Put32(b, table + kReplyEntryBytes * i, item.flags);
    // The current end of the buffer is where this item's data starts: 20 + 8 = 28 for a single
    // item. With the path C:\a its size or date then follows at 28 + 4 + 8 + 2 = 42.
    Put32(b, table + kReplyEntryBytes * i + 4, uint32_t(b.size()));
    if (served & kRequestFullPath) {
      Append32(b, uint32_t(item.path.size()));
      for (char16_t u : item.path) Append16(b, u);
      Append16(b, 0);
    }
    if (served & kRequestSize) {
      int64_t size = item.size;
      // Only folders are altered: 15 with an offset of 1000000 is sent as 1000015, and an unknown
      // size goes out as -1, all bits set.
      if (item.flags & kItemFolder) size = values.unknownFolderSizes ? -1 : size + values.folderSizeOffset;
      Append64(b, uint64_t(size));
    }
    if (served & kRequestDateModified) Append64(b, item.modified);
  }
  return b;
}

void ApplyReplyFault(std::vector<uint8_t>& reply, const FaultSpec& fault, uint64_t seed) {
  const size_t length = reply.size();
  // Read before any damage is done; a reply too short for its header counts as having no items,
  // which turns the entry faults into no-ops.
  const uint32_t count = length >= kReplyHeaderBytes ? Read32(reply.data() + 4) : 0;
  auto entry = [&](uint64_t item) -> size_t {  // byte position of item's data offset; 0 when absent
    // Item 0 gives 20 + 4 = 24, so a real position is never 0 and 0 can mean absent.
    return item < count ? kReplyHeaderBytes + kReplyEntryBytes * item + 4 : 0;
  };
  const uint64_t item = fault.hasValue ? fault.value : 0;
  switch (fault.kind) {
    case ReplyFault::None:
      break;
    case ReplyFault::Truncate:
      // Only ever shortens; the default of 19 is one byte less than the header.
      reply.resize(std::min<size_t>(length, fault.hasValue ? fault.value : 19));
      break;
    case ReplyFault::Pad:
      // Only ever lengthens, with zero bytes, leaving the header and items as they were.
      reply.resize(std::max<size_t>(length, fault.hasValue ? fault.value : 8 * 1024 * 1024 + 1), 0);
      break;
    case ReplyFault::CountPastEnd:
      // The smallest count whose table no longer fits: 50 bytes leave 30 after the header, room
      // for 3 entries, so 4 is written.
      if (length >= kReplyHeaderBytes) Put32(reply, 4, uint32_t((length - kReplyHeaderBytes) / kReplyEntryBytes + 1));
      break;
    case ReplyFault::OffsetPastEnd:
      // The offset itself stays inside the reply: the 4-byte length can still be read, but the 3
      // bytes after it cannot hold an 8-byte value.
      if (size_t at = entry(item); at && length >= 7) Put32(reply, at, uint32_t(length - 7));
      break;
    case ReplyFault::OffsetIntoTable:
      // Points at the table's last byte, 27 for one item, where the first valid offset is 28.
      if (size_t at = entry(item)) Put32(reply, at, uint32_t(kReplyHeaderBytes + kReplyEntryBytes * count - 1));
      break;
    case ReplyFault::LengthPastEnd:
      if (size_t at = entry(item)) {
        // With data at 28 in a 50-byte reply holding a 4-unit path and one value, the length
        // becomes (50 - 28 - 14) / 2 + 1 = 5, one unit too many.
        size_t off = Read32(reply.data() + at);
        // The largest length that fits is (length - off - 14) / 2 units: name,
        // its 0 unit and the 8-byte value that follows.
        if (off + 4 <= length) Put32(reply, off, uint32_t(length >= off + 14 ? (length - off - 14) / 2 + 1 : 1));
      }
      break;
    case ReplyFault::WrongSort:
      if (length >= kReplyHeaderBytes) {
        uint32_t applied = Read32(reply.data() + 16);
        // The default always differs from the applied sort; a given value is written as it is,
        // even when it equals it.
        uint32_t other = applied == kSortDateDescending ? kSortNameAscending : kSortDateDescending;
        Put32(reply, 16, fault.hasValue ? uint32_t(fault.value) : other);
      }
      break;
    case ReplyFault::LongNames:
    case ReplyFault::LocaleTwins:
    case ReplyFault::CaseTwins:
      break;  // applied to the items (ApplyItemFault)
    case ReplyFault::Random: {
      reply.resize(fault.hasValue ? fault.value : length);
      uint64_t state = seed;
      for (size_t i = 0; i < reply.size(); i += 8) {
        uint64_t r = NextRandom(state);
        // The last step copies only what is left: 19 bytes are filled as 8, 8 and 3.
        std::memcpy(reply.data() + i, &r, std::min<size_t>(8, reply.size() - i));
      }
      break;
    }
  }
}

namespace {

// A name only the user's locale calls equal: "ss" spelt "ß" when the last
// component holds one, else a soft hyphen after it.
std::u16string LocaleTwinOf(std::u16string_view path) {
  std::u16string twin(path);
  // The search starts at the last component, so C:\class\mass changes only in mass and the twin
  // stays in the same parent folder.
  const size_t name = twin.size() - NameOf(twin).size();
  const size_t ss = twin.find(u"ss", name);
  if (ss != std::u16string::npos) return twin.replace(ss, 2, u"\u00DF");
  return twin + u"\u00AD";
}

// The last component in upper case, or in lower case when it is already upper.
std::u16string CaseTwinOf(std::u16string_view path) {
  std::u16string twin(path);
  const size_t name = twin.size() - NameOf(twin).size();
  bool changed = false;
  for (size_t i = name; i < twin.size(); ++i)
    if (twin[i] >= u'a' && twin[i] <= u'z') twin[i] = char16_t(twin[i] - 32), changed = true;
  // Runs only when nothing was raised, since it would otherwise undo the first pass: Data gives
  // DATA, and DATA gives data. A name without ASCII letters comes back unchanged.
  if (!changed)
    for (size_t i = name; i < twin.size(); ++i)
      if (twin[i] >= u'A' && twin[i] <= u'Z') twin[i] = char16_t(twin[i] + 32);
  return twin;
}

}  // namespace

// The result points into storage for the item faults and at the original items otherwise, so both
// must outlive it. The incoming selection must not point into storage, which is cleared before the
// items are read.
Selection ApplyItemFault(const Selection& selection, const FaultSpec& fault, std::vector<Item>& storage) {
  const bool twins = fault.kind == ReplyFault::LocaleTwins || fault.kind == ReplyFault::CaseTwins;
  if (fault.kind != ReplyFault::LongNames && !twins) return selection;
  storage.clear();
  storage.reserve(2 * selection.items.size());
  uint32_t added = 0;
  for (const Item* item : selection.items) {
    if (twins && (item->flags & kItemFolder)) {
      Item twin = *item;
      twin.path = fault.kind == ReplyFault::LocaleTwins ? LocaleTwinOf(item->path) : CaseTwinOf(item->path);
      // The differing size lets a reader tell which of the two entries it picked; the twin goes in
      // ahead of the real folder.
      twin.size += kTwinSizeOffset;
      storage.push_back(std::move(twin));
      ++added;
    }
    storage.push_back(*item);
    if (fault.kind == ReplyFault::LongNames) {
      const size_t units = fault.hasValue ? size_t(fault.value) : 32767;
      std::u16string& path = storage.back().path;
      // Works on the copy, so the index keeps its names. With 10 units C:\a becomes C:\a\xxxxx; a
      // path already that long stays as it is.
      if (path.size() < units) {
        path += u'\\';
        path.resize(units, u'x');
      }
    }
  }
  Selection out = selection;
  // Two folders and a file with a total of 3 become five items and a total of 5 under a twin
  // fault.
  out.total += added;
  out.items.clear();
  // Pointers are taken only once storage is complete, as adding to a vector can move its elements.
  for (const Item& item : storage) out.items.push_back(&item);
  return out;
}

}  // namespace evstub
