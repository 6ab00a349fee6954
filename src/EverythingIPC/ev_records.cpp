/*
 * Turns a search description into the little-endian record sent to the search service and reads
 * items out of the bytes that come back. The four query builders fill an EvQuerySpec, which
 * BuildRequestRecord serialises. On the way back EvReplyItem tests an item's table entry and data
 * before copying it, and EvSingleDate adds the checks for a one-item date answer. No state is kept
 * between calls. A returned TextView is a slice of the argument, so the caller's text must outlive
 * it.
 */
#include "EverythingIPC/ev_records.h"

#include "KalimoProcs/long_path.h"
#include "KalimoProcs/ordinal_case.h"

namespace everything {
namespace {

// Two 32-bit fields: the item's flags, then the offset of its data from the start of the reply.
constexpr size_t kItemEntryBytes = 8;
constexpr size_t kRequestHeaderBytes = 28;

void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// Callers have tested that the bytes lie inside the reply.
uint32_t Get32(std::span<const uint8_t> b, uint64_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= uint32_t(b[at + i]) << (8 * i);
  return v;
}

int64_t Get64(std::span<const uint8_t> b, uint64_t at) {
  uint64_t v = 0;
  // Widening before the shift matters: a byte promotes only to int, and shifting that by 32 or
  // more is undefined.
  for (int i = 0; i < 8; ++i) v |= uint64_t(b[at + i]) << (8 * i);
  return int64_t(v);
}

// The reply's item count when its item table fits; false otherwise.
bool ItemTableFits(std::span<const uint8_t> reply, uint64_t& count) {
  if (reply.size() < kReplyHeaderBytes) return false;
  count = Get32(reply, 4);
  // The sum is made in 64 bits. In 32 bits a count of 0x20000000 times 8 would wrap to 0 and pass.
  return kReplyHeaderBytes + kItemEntryBytes * count <= reply.size();
}

bool HasQuote(text::TextView s) { return s.find(u'"') != text::TextView::npos; }

}  // namespace

std::vector<uint8_t> BuildRequestRecord(uint32_t replyWindow, uint32_t replyCode, const EvQuerySpec& q) {
  std::vector<uint8_t> out;
  out.reserve(kRequestHeaderBytes + 2 * q.search.size() + 2);
  Put32(out, replyWindow);
  Put32(out, replyCode);
  Put32(out, q.searchFlags);
  Put32(out, 0);  // first result
  Put32(out, q.maxResults);
  Put32(out, q.requestFlags);
  Put32(out, q.sort);
  for (char16_t c : q.search) {
    out.push_back(uint8_t(c));
    out.push_back(uint8_t(c >> 8));
  }
  out.push_back(0);
  out.push_back(0);
  return out;
}

bool EvAcceptableReply(uint64_t dataCode, bool hasData, uint64_t byteCount, uint32_t expectedCode) {
  return dataCode == expectedCode && hasData && byteCount >= kReplyMinBytes && byteCount <= kReplyMaxBytes;
}

uint32_t ReplyTotal(std::span<const uint8_t> r) { return r.size() < kReplyHeaderBytes ? 0 : Get32(r, 0); }
uint32_t ReplyCount(std::span<const uint8_t> r) { return r.size() < kReplyHeaderBytes ? 0 : Get32(r, 4); }
uint32_t ReplySort(std::span<const uint8_t> r) { return r.size() < kReplyHeaderBytes ? 0 : Get32(r, 16); }

bool EvReplyItem(std::span<const uint8_t> reply, uint32_t index, EvItem& item) {
  item = EvItem{};
  const uint64_t length = reply.size();
  uint64_t count = 0;
  if (!ItemTableFits(reply, count) || index >= count) return false;
  const uint64_t entry = kReplyHeaderBytes + kItemEntryBytes * uint64_t(index);
  const uint64_t off = Get32(reply, entry + 4);
  // 14 bytes is the smallest item data: a 4-byte length, an empty name's 2-byte terminator and an
  // 8-byte value. The test also keeps the length read next inside the reply.
  if (off < kReplyHeaderBytes + kItemEntryBytes * count || off + 14 > length) return false;
  const uint64_t n = Get32(reply, off);
  if (n > kMaxItemNameUnits) return false;
  // n + 1 counts the terminator. A name of 4 units at offset 28 puts the value at 28 + 4 + 10 =
  // 42.
  const uint64_t valueAt = off + 4 + 2 * (n + 1);
  if (valueAt + 8 > length) return false;
  // Nothing is written to item before this point, so each refusal above leaves it empty.
  item.name.resize(size_t(n));
  for (uint64_t i = 0; i < n; ++i)
    item.name[size_t(i)] = char16_t(reply[off + 4 + 2 * i] | (reply[off + 5 + 2 * i] << 8));
  item.value = Get64(reply, valueAt);
  item.flags = Get32(reply, entry);
  return true;
}

bool EvSingleDate(std::span<const uint8_t> reply, text::TextView folder, int64_t& fileTime) {
  fileTime = 0;
  EvItem item;
  if (ReplyCount(reply) != 1 || !EvReplyItem(reply, 0, item) || item.value <= 0) return false;
  // The added backslash keeps "C:\d\ab\f" from passing as something below "C:\d\a".
  if (RemainderUnder(item.name, WithTrailingBackslash(folder)).empty()) return false;
  fileTime = item.value;
  return true;
}

text::TextView DirectoryPart(text::TextView path) {
  size_t pos = path.find_last_of(u"\\/");
  return pos == text::TextView::npos ? text::TextView() : path.substr(0, pos);
}

text::Text WithTrailingBackslash(text::TextView path) {
  text::Text out(path);
  if (!out.empty() && out.back() != u'\\') out += u'\\';
  return out;
}

text::Text ParentForm(text::TextView path) { return WithTrailingBackslash(DirectoryPart(path)); }

text::TextView RemainderUnder(text::TextView full, text::TextView parent) {
  if (full.size() <= parent.size()) return {};
  if (full.substr(0, parent.size()) != parent) return {};
  return full.substr(parent.size());
}

bool SameIgnoringCase(text::TextView a, text::TextView b) { return ordinalcase::Equal(a, b); }

bool FolderSizeQuery(text::TextView folder, EvQuerySpec& q) {
  if (HasQuote(folder)) return false;
  // The last component and the directory become separate terms: "C:\data\x y" gives wfn:"x y"
  // path:"C:\data".
  q = EvQuerySpec{u"folder: wfn:\"" + text::Text(paths::LastComponent(folder)) + u"\" path:\"" +
                      text::Text(DirectoryPart(folder)) + u"\"",
                  kSearchNone, kRequestFullPath | kRequestSize, kSortSizeDescending, kFolderSizeMaxResults};
  return true;
}

bool SizePanelQuery(text::TextView parent, EvQuerySpec& q) {
  if (HasQuote(parent)) return false;
  q = EvQuerySpec{u"folder: parent:\"" + text::Text(parent) + u"\"", kSearchNone, kRequestFullPath | kRequestSize,
                  kSortNameAscending, kPanelMaxResults};
  return true;
}

bool AgePanelQuery(text::TextView parent, text::TextView excluded, EvQuerySpec& q) {
  // Only parent is tested for quotes: excluded arrives as finished search text with quoted terms
  // of its own.
  if (HasQuote(parent)) return false;
  text::Text search = u"\"" + text::Text(parent) + u"\"";
  if (!excluded.empty()) search += u" !<" + text::Text(excluded) + u">";
  q = EvQuerySpec{std::move(search), kSearchMatchPath, kRequestFullPath | kRequestDateModified,
                  kSortDateModifiedDescending, kPanelMaxResults};
  return true;
}

bool FolderAgeQuery(text::TextView folder, EvQuerySpec& q) {
  if (HasQuote(folder)) return false;
  // Newest first with a limit of 1, so the one item returned carries the latest date.
  q = EvQuerySpec{u"\"" + WithTrailingBackslash(folder) + u"\"", kSearchMatchPath,
                  kRequestFullPath | kRequestDateModified, kSortDateModifiedDescending, 1};
  return true;
}

}  // namespace everything
