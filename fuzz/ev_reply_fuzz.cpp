// Fuzzes the reading of the search service's replies: whatever arrives in a
// reply record, every item read stays inside it and a failed read yields
// nothing.
//
// Input: the reply record as the reply window would have copied it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "EverythingIPC/ev_records.h"

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

uint32_t Get32(std::span<const uint8_t> b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t(b[at + 3]) << 24);
}

void CheckItem(std::span<const uint8_t> reply, uint32_t index) {
  everything::EvItem item;
  if (!everything::EvReplyItem(reply, index, item)) {
    if (!item.name.empty() || item.value != 0 || item.flags != 0) Fail("a failed read left data");
    return;
  }
  // Recomputed apart from the reader: table, data offset and data all inside.
  const uint64_t count = everything::ReplyCount(reply);
  if (index >= count || 20 + 8 * count > reply.size()) Fail("item read outside the item table");
  const uint64_t off = Get32(reply, 24 + 8 * size_t(index));
  if (off < 20 + 8 * count) Fail("data inside the header or item table");
  if (off + 4 + 2 * (uint64_t(item.name.size()) + 1) + 8 > reply.size()) Fail("item data past the end");
  if (Get32(reply, size_t(off)) != item.name.size()) Fail("name length differs from its count");
  if (item.flags != Get32(reply, 20 + 8 * size_t(index))) Fail("flags of another entry");
  if (item.name.size() > everything::kMaxItemNameUnits) Fail("a name longer than any path");
  // Where the panels go next with a name.
  everything::RemainderUnder(item.name, u"C:\\data\\");
  everything::SameIgnoringCase(item.name, u"C:\\data\\x");
  everything::ParentForm(item.name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> reply(data, size);
  const uint32_t count = everything::ReplyCount(reply);
  // A table that fits has at most size / 8 entries, so this loop is bounded.
  const uint64_t limit = uint64_t(count) < size / 8 + 2 ? uint64_t(count) + 1 : size / 8 + 2;
  for (uint64_t i = 0; i < limit; ++i) CheckItem(reply, uint32_t(i));
  CheckItem(reply, 0xFFFFFFFFu);

  int64_t fileTime = -1;
  if (everything::EvSingleDate(reply, u"C:\\data", fileTime)) {
    everything::EvItem only;
    if (count != 1 || fileTime <= 0 || !everything::EvReplyItem(reply, 0, only) || only.value != fileTime ||
        everything::RemainderUnder(only.name, u"C:\\data\\").empty())
      Fail("single date from a reply that is not one dated item below the folder");
  } else if (fileTime != 0) {
    Fail("a failed date read left a value");
  }
  if (everything::EvAcceptableReply(everything::kDefaultReplyCode, size != 0, size, everything::kDefaultReplyCode) !=
      (size >= 20 && size <= 0x800000))
    Fail("size rule of the reply window");
  return 0;
}
