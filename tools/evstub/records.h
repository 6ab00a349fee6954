#pragma once
// The bytes of the service's side of a query: the request record it receives
// and the reply record it sends back, plus the damaged replies of the fault
// modes. Written from the contract alone, apart from the plugin's own reader,
// so that a misreading of the layout cannot hide in code both sides share.
//
// All numbers are little-endian.
// Request: reply window (low 32 bits) @0, reply code @4, search flags @8,
//   first result @12, maximum results @16, request flags @20, sort code @24,
//   UTF-16 search text @28 ending in a 0 unit.
// Reply: total matches @0, item count @4, first result @8, request flags @12,
//   sort code @16, then 8 bytes per item (item flags, data offset counted from
//   the reply's start), then each item's data in request flag order:
//   0x4 full path and name (4-byte length n, n units, a 0 unit),
//   0x10 size (signed 64-bit), 0x40 date modified (8-byte FILETIME, UTC).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "search.h"

namespace evstub {

constexpr uint64_t kQueryDataCode = 18;  // data code of a query's WM_COPYDATA
constexpr size_t kRequestTextOffset = 28;
constexpr size_t kReplyHeaderBytes = 20;
constexpr size_t kReplyEntryBytes = 8;

constexpr uint32_t kRequestFullPath = 0x4;
constexpr uint32_t kRequestSize = 0x10;
constexpr uint32_t kRequestDateModified = 0x40;
constexpr uint32_t kRequestSupported = kRequestFullPath | kRequestSize | kRequestDateModified;

struct Request {
  uint32_t replyWindow = 0;
  uint32_t replyCode = 0;
  uint32_t searchFlags = 0;
  uint32_t firstResult = 0;
  uint32_t maxResults = 0;
  uint32_t requestFlags = 0;
  uint32_t sort = 0;
  std::u16string text;
  bool terminated = false;  // a 0 unit ended the text (else it ran to the end of the data)
};

// False when the data cannot even hold the fixed fields.
bool ParseRequest(const uint8_t* data, size_t size, Request& out, std::string& error);

struct ReplyValues {
  int64_t folderSizeOffset = 0;     // added to every folder's size
  bool unknownFolderSizes = false;  // folders report size -1, as a service that has none
};

// Only the supported request flags are served; the reply's request flags say which.
std::vector<uint8_t> BuildReply(const Selection& selection, uint32_t firstResult, uint32_t requestFlags,
                                const ReplyValues& values);

enum class ReplyFault {
  None,
  Truncate,         // cut to `value` bytes (default 19: one short of a header)
  Pad,              // zero bytes appended up to `value` bytes (default 8 MiB + 1)
  CountPastEnd,     // item count one more than the bytes after the header can hold
  OffsetPastEnd,    // item `value`'s data offset leaves 7 bytes: too few for any value
  OffsetIntoTable,  // item `value`'s data offset is the last byte of the item table
  LengthPastEnd,    // item `value`'s name length one unit more than the reply holds
  WrongSort,        // sort code `value` (default: 1 when 14 was applied, else 14)
  Random,           // `value` random bytes (default: as long as the true reply)
  // The items themselves, before the reply is built:
  LongNames,    // every name made `value` units long (default 32,767), as a deeper item below the true one
  LocaleTwins,  // before every folder a twin of a name only the user's locale calls equal
  CaseTwins,    // before every folder a twin of its name in other letter case
};

struct FaultSpec {
  ReplyFault kind = ReplyFault::None;
  bool hasValue = false;
  uint64_t value = 0;
};

// Damages a well-formed reply as the fault asks. `seed` drives the random bytes.
void ApplyReplyFault(std::vector<uint8_t>& reply, const FaultSpec& fault, uint64_t seed);

// What a twin's size adds to its folder's, so that a size taken from a twin
// shows at a glance.
constexpr int64_t kTwinSizeOffset = 7000000000;

// The items a fault of the items puts in the reply in place of the selected
// ones; they live in `storage`. Other faults return the selection unchanged.
Selection ApplyItemFault(const Selection& selection, const FaultSpec& fault, std::vector<Item>& storage);

}  // namespace evstub
