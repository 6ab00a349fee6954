#pragma once
// The bytes exchanged with the search service: the request record, the reading
// of a reply (nothing in a reply is trusted: every length and offset is tested
// before use), the four search texts and the path forms they are built from.
// Platform-free.
#include <cstdint>
#include <span>
#include <vector>

#include "KalimoProcs/text.h"

namespace everything {

inline constexpr uint32_t kMsgCopyData = 74;             // WM_COPYDATA
inline constexpr uint64_t kCopyDataQuery = 18;           // data code of a query
inline constexpr uint32_t kDefaultReplyCode = 0x4B414C4D;  // data code the service answers with
inline constexpr size_t kReplyHeaderBytes = 20;
inline constexpr size_t kReplyMinBytes = 20;
inline constexpr size_t kReplyMaxBytes = 0x800000;

// Search flags.
inline constexpr uint32_t kSearchNone = 0;
inline constexpr uint32_t kSearchMatchPath = 4;
// Request flags: what each reply item carries, in this order.
inline constexpr uint32_t kRequestFullPath = 0x4;
inline constexpr uint32_t kRequestSize = 0x10;
inline constexpr uint32_t kRequestDateModified = 0x40;
// Sort codes.
inline constexpr uint32_t kSortNameAscending = 1;
inline constexpr uint32_t kSortSizeDescending = 6;
inline constexpr uint32_t kSortDateModifiedDescending = 14;
// Item flag bit of a folder.
inline constexpr uint32_t kItemFolder = 1;

// No path the system can name is longer: an item whose name is, is refused
// before its text is read.
inline constexpr uint32_t kMaxItemNameUnits = 32767;

inline constexpr uint32_t kFolderSizeMaxResults = 16;
inline constexpr uint32_t kPanelMaxResults = 4096;

struct EvQuerySpec {
  text::Text search;
  uint32_t searchFlags = 0;
  uint32_t requestFlags = 0;
  uint32_t sort = 0;
  uint32_t maxResults = 0;
};

// The record sent as the data of a query: seven 32-bit fields, the search
// text and its terminating zero (2n + 30 bytes).
std::vector<uint8_t> BuildRequestRecord(uint32_t replyWindow, uint32_t replyCode, const EvQuerySpec& query);

// What the reply window accepts: a copy-data message whose data code is the
// exchange's reply code exactly, with data of 20 to 8 MiB bytes.
bool EvAcceptableReply(uint64_t dataCode, bool hasData, uint64_t byteCount, uint32_t expectedCode);

// Header fields of a reply; 0 when the reply is shorter than its header.
uint32_t ReplyTotal(std::span<const uint8_t> reply);
uint32_t ReplyCount(std::span<const uint8_t> reply);
uint32_t ReplySort(std::span<const uint8_t> reply);

struct EvItem {
  text::Text name;    // full path and name
  int64_t value = 0;  // a size, or a FILETIME read as a number
  uint32_t flags = 0;
};

// Item `index` of a reply made with request flags 0x14 or 0x44. False (and an
// empty item) when the item table or the item's data would leave the reply,
// its data offset points into the header or the item table, or its name is
// longer than kMaxItemNameUnits.
bool EvReplyItem(std::span<const uint8_t> reply, uint32_t index, EvItem& item);

// The date of the only item of a reply made with request flags 0x44 to a
// query for everything below `folder`. False unless the reply holds exactly
// one readable item whose full name lies below `folder` (compared exactly:
// the service matches without regard to case, and a folder "A" beside "a"
// is another folder) and whose date is above 0 (0 is the service's "no
// date"; a negative one is no file time at all).
bool EvSingleDate(std::span<const uint8_t> reply, text::TextView folder, int64_t& fileTime);

// Path forms.
text::TextView DirectoryPart(text::TextView path);            // before the last "\" or "/"
text::Text WithTrailingBackslash(text::TextView path);        // unchanged when empty
text::Text ParentForm(text::TextView path);                   // directory part with trailing "\"
// The rest of `full` after `parent` when `full` is longer and starts with
// it, compared exactly, code unit by code unit: `parent` is a canonical path
// with the case the file system keeps, and a name that differs only in case
// can be another folder. Empty otherwise.
text::TextView RemainderUnder(text::TextView full, text::TextView parent);
// Names compared as the file system compares them: ignoring letter case and
// nothing else (no locale rule: "ß" is not "ss", a soft hyphen counts).
bool SameIgnoringCase(text::TextView a, text::TextView b);

// Search texts with their numbers. Each is false when a path holds a double
// quote: no real path does, and one would close the phrase early and turn the
// rest of the path into search syntax.
bool FolderSizeQuery(text::TextView folder, EvQuerySpec& query);   // folder: wfn:"N" path:"D"
bool SizePanelQuery(text::TextView parent, EvQuerySpec& query);    // folder: parent:"P"
// "P", and " !<" excluded ">" once children are covered.
bool AgePanelQuery(text::TextView parent, text::TextView excluded, EvQuerySpec& query);
// "F", F with trailing "\"; each item carries its full name, so that the
// answer can be checked to lie below the folder.
bool FolderAgeQuery(text::TextView folder, EvQuerySpec& query);

}  // namespace everything
