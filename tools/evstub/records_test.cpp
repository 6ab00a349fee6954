/*
 * Checks request parsing, reply building and the reply faults against byte positions written out
 * as plain numbers. RequestBytes makes the input for ParseRequest. In the other direction, a
 * Selection goes through BuildReply, and At32 and At64 read the bytes back. The fault tests damage
 * copies of one good reply, or swap the selected items before any reply is built. A Selection
 * holds pointers into its Index, so each test keeps the index in a local that outlives the
 * selection.
 */
#include "records.h"

#include <gtest/gtest.h>

#include "test_index.h"

namespace evstub {
namespace {

// Each byte is widened before its shift, since a byte of 0x80 or more shifted by 24 would not fit
// a signed int. Bytes 44 33 22 11 read as 0x11223344. Nothing checks the range: the caller must
// know that at + 4 bytes exist.
uint32_t At32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
// The high half is widened before its shift, because shifting a 32-bit value by 32 is undefined.
uint64_t At64(const std::vector<uint8_t>& b, size_t at) { return At32(b, at) | uint64_t(At32(b, at + 4)) << 32; }

// Seven fields fill 28 bytes, which puts the text at its fixed offset; another number of fields
// would move it. Without `terminate` the text runs to the end of the data.
std::vector<uint8_t> RequestBytes(std::initializer_list<uint32_t> fields, std::u16string_view text, bool terminate) {
  std::vector<uint8_t> b;
  for (uint32_t f : fields)
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(f >> (8 * i)));
  for (char16_t u : text) b.push_back(uint8_t(u)), b.push_back(uint8_t(u >> 8));
  if (terminate) b.push_back(0), b.push_back(0);
  return b;
}

TEST(EvstubRecords, RequestFieldsAndText) {
  // The text has 7 units, so the terminated request is 28 + 14 + 2 = 44 bytes long before the
  // extra unit is added.
  std::vector<uint8_t> b = RequestBytes({0x0012ABCD, 0x4B414C4D, 4, 0, 4096, 0x44, 14}, u"\"C:\\x\\\"", true);
  b.push_back(0x41), b.push_back(0);  // bytes after the terminator are not text
  Request r;
  std::string error;
  ASSERT_TRUE(ParseRequest(b.data(), b.size(), r, error)) << error;
  EXPECT_EQ(r.replyWindow, 0x0012ABCDu);
  EXPECT_EQ(r.replyCode, 0x4B414C4Du);
  EXPECT_EQ(r.searchFlags, 4u);
  EXPECT_EQ(r.firstResult, 0u);
  EXPECT_EQ(r.maxResults, 4096u);
  EXPECT_EQ(r.requestFlags, 0x44u);
  EXPECT_EQ(r.sort, 14u);
  EXPECT_EQ(r.text, u"\"C:\\x\\\"");
  EXPECT_TRUE(r.terminated);
}

TEST(EvstubRecords, RequestsCutShort) {
  struct Case {
    const char* name;
    size_t keep;  // bytes kept of a request for "ab"
    bool parses;
    std::u16string text;
    bool terminated;
  } cases[] = {
      {"no room for the fixed fields", 27, false, u"", false},
      {"fixed fields only", 28, true, u"", false},
      {"half a unit", 29, true, u"", false},
      {"text without its terminator", 32, true, u"ab", false},
      {"whole", 34, true, u"ab", true},
  };
  // 28 bytes of fields, 4 of text and 2 of terminator make 34. The cases pass this same buffer
  // with a smaller size, so a parser that reads past `keep` finds real letters and fails the text
  // comparison: with 29 it would return "a".
  const std::vector<uint8_t> full = RequestBytes({1, 2, 0, 0, 1, 0x40, 14}, u"ab", true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Request r;
    std::string error;
    EXPECT_EQ(ParseRequest(full.data(), c.keep, r, error), c.parses);
    if (!c.parses) continue;
    EXPECT_EQ(r.text, c.text);
    EXPECT_EQ(r.terminated, c.terminated);
  }
}

// One folder and one file, as a reply lists them.
Selection TwoItems(const Index& index) {
  // A total of 7 for two items keeps the match count and the item count apart in the reply. The
  // items point into `index`, which must outlive the result.
  Selection s;
  s.total = 7;
  s.sort = kSortSizeDescending;
  s.items = {&index.items[0], &index.items[1]};
  return s;
}

Index TwoItemIndex() {
  Index index;
  // The paths have 4 and 6 units, and the sizes and times differ, so values taken from the wrong
  // item show up. The halves of each time differ too, which exposes a wrong half order.
  index.items = {Item{u"C:\\d", kItemFolder, 26, 0x01D9000011112222ull},
                 Item{u"C:\\d\\f", 0, 1, 0x01D9000033334444ull}};
  return index;
}

TEST(EvstubRecords, ReplyCarriesEachRequestedValueInFlagOrder) {
  const Index index = TwoItemIndex();
  struct Case {
    // The last two rows ask for unsupported bits, which must vanish from the reply's flags: 0x41
    // is served as 0x40. Flags of 0 give a table without data.
    uint32_t requested, served;
  } cases[] = {{0x4, 0x4}, {0x10, 0x10}, {0x40, 0x40}, {0x14, 0x14}, {0x44, 0x44}, {0x54, 0x54}, {0x0, 0x0},
               {0x41, 0x40}, {0xFFFFFFFF, 0x54}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.requested);
    std::vector<uint8_t> r = BuildReply(TwoItems(index), 3, c.requested, ReplyValues{});
    // Header and table take 20 + 2 * 8 = 36 bytes. Stopping here on a shorter reply keeps the
    // fixed reads below in range.
    ASSERT_GE(r.size(), 36u);
    EXPECT_EQ(At32(r, 0), 7u);  // total matches
    EXPECT_EQ(At32(r, 4), 2u);  // items in this reply
    EXPECT_EQ(At32(r, 8), 3u);  // first result
    EXPECT_EQ(At32(r, 12), c.served);
    EXPECT_EQ(At32(r, 16), uint32_t(kSortSizeDescending));
    // `at` walks the data in the expected order. With 0x54, item 0 takes 4 + 8 + 2 + 8 + 8 = 30
    // bytes, so item 1 must start at 66. With no flags both offsets stay at 36, the reply's end.
    size_t at = 36;  // data starts right after the table
    for (uint32_t i = 0; i < 2; ++i) {
      const Item& item = index.items[i];
      EXPECT_EQ(At32(r, 20 + 8 * i), item.flags);
      EXPECT_EQ(At32(r, 24 + 8 * i), at);
      if (c.served & 0x4) {
        ASSERT_EQ(At32(r, at), item.path.size());
        for (size_t u = 0; u < item.path.size(); ++u)
          EXPECT_EQ(r[at + 4 + 2 * u] | r[at + 5 + 2 * u] << 8, item.path[u]);
        at += 4 + 2 * item.path.size();
        // The 0 unit is not counted in the name length. The OR is 0 only when both of its bytes
        // are.
        EXPECT_EQ(r[at] | r[at + 1], 0);
        at += 2;
      }
      if (c.served & 0x10) {
        EXPECT_EQ(int64_t(At64(r, at)), item.size);
        at += 8;
      }
      if (c.served & 0x40) {
        EXPECT_EQ(At64(r, at), item.modified);
        at += 8;
      }
    }
    EXPECT_EQ(r.size(), at);  // nothing after the last item's data
  }
}

TEST(EvstubRecords, FolderSizeOffsetAndUnknownSizes) {
  const Index index = TwoItemIndex();
  struct Case {
    ReplyValues values;
    int64_t folder, file;
  } cases[] = {{{1000000, false}, 1000026, 1}, {{0, true}, -1, 1}};
  for (const Case& c : cases) {
    // With size as the only value asked for, each data offset points straight at the 8 size bytes.
    // The file's size must stay 1 in both cases, as the settings concern folders alone.
    std::vector<uint8_t> r = BuildReply(TwoItems(index), 0, kRequestSize, c.values);
    EXPECT_EQ(int64_t(At64(r, At32(r, 24))), c.folder);
    EXPECT_EQ(int64_t(At64(r, At32(r, 32))), c.file);
  }
}

TEST(EvstubRecords, EmptySelectionIsAHeaderOnly) {
  Selection s;
  s.total = 5;  // matches exist but the window holds none
  std::vector<uint8_t> r = BuildReply(s, 9, 0x14, ReplyValues{});
  ASSERT_EQ(r.size(), 20u);
  EXPECT_EQ(At32(r, 0), 5u);
  EXPECT_EQ(At32(r, 4), 0u);
}

// An item as a careful client reads it (name, 0 unit, 8-byte value), every
// length and offset tested against the reply's length.
bool ItemReadable(const std::vector<uint8_t>& r, uint32_t i) {
  // The sums run in 64 bits, so a damaged count or name length near 2^32 cannot wrap around and
  // pass a test.
  const uint64_t length = r.size();
  if (length < 20) return false;
  const uint64_t count = At32(r, 4);
  if (20 + 8 * count > length || i >= count) return false;
  const uint64_t off = At32(r, 24 + 8 * size_t(i));
  // 14 bytes is the smallest item: 4 of length, a 2-byte 0 unit and an 8-byte value. This test
  // must come before the length is read at `off`.
  if (off < 20 + 8 * count || off + 14 > length) return false;
  const uint64_t n = At32(r, size_t(off));
  return off + 4 + 2 * (n + 1) + 8 <= length;
}

TEST(EvstubRecords, FaultsBreakExactlyWhatTheyName) {
  const Index index = testing::SampleIndex();
  Selection s;
  s.total = 3;
  s.sort = kSortNameAscending;
  s.items = {&index.items[1], &index.items[2], &index.items[3]};
  // 0x14 asks for name and size, the layout ItemReadable expects.
  const std::vector<uint8_t> good = BuildReply(s, 0, 0x14, ReplyValues{});
  struct Case {
    const char* name;
    FaultSpec fault;
    std::vector<bool> readable;
  } cases[] = {
      {"none", {ReplyFault::None}, {true, true, true}},
      {"count past the end", {ReplyFault::CountPastEnd}, {false, false, false}},
      {"offset past the end", {ReplyFault::OffsetPastEnd, true, 1}, {true, false, true}},
      {"offset of item 0 by default", {ReplyFault::OffsetPastEnd}, {false, true, true}},
      {"offset into the table", {ReplyFault::OffsetIntoTable, true, 2}, {true, true, false}},
      {"length past the end", {ReplyFault::LengthPastEnd, true, 1}, {true, false, true}},
      {"length of the last item", {ReplyFault::LengthPastEnd, true, 2}, {true, true, false}},
      {"item beyond the count changes nothing", {ReplyFault::LengthPastEnd, true, 3}, {true, true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a fresh copy, so damages do not add up.
    std::vector<uint8_t> r = good;
    ApplyReplyFault(r, c.fault, 1);
    // These faults change numbers inside the reply, not its length.
    EXPECT_EQ(r.size(), good.size());
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(ItemReadable(r, i), c.readable[i]) << "item " << i;
  }

  // Each damage sits on the boundary: one step less and the item reads again.
  std::vector<uint8_t> r = good;
  ApplyReplyFault(r, {ReplyFault::LengthPastEnd, true, 2}, 1);
  // Item 2's offset field lies at 20 + 2 * 8 + 4 = 40. Taking one unit off the damaged length must
  // make the name fit again.
  size_t off = At32(r, 24 + 16);
  uint32_t n = At32(r, off) - 1;
  for (int i = 0; i < 4; ++i) r[off + i] = uint8_t(n >> (8 * i));
  EXPECT_TRUE(ItemReadable(r, 2));
  r = good;
  ApplyReplyFault(r, {ReplyFault::CountPastEnd}, 1);
  // One item less and the table fits the reply, so the damaged count is the smallest that does
  // not.
  EXPECT_EQ(20 + 8 * uint64_t(At32(r, 4) - 1) <= r.size(), true);
}

TEST(EvstubRecords, FaultsOnTheWholeReply) {
  const Index index = testing::SampleIndex();
  Selection s;
  s.total = 2;
  s.sort = kSortDateDescending;
  s.items = {&index.items[1], &index.items[2]};
  const std::vector<uint8_t> good = BuildReply(s, 0, 0x44, ReplyValues{});
  // Damages a new copy of `good` on each call, so the checks below do not depend on their order.
  auto with = [&](FaultSpec f, uint64_t seed = 1) {
    std::vector<uint8_t> r = good;
    ApplyReplyFault(r, f, seed);
    return r;
  };
  EXPECT_EQ(with({ReplyFault::Truncate}).size(), 19u);
  // An explicit 0 is not the same as no value: it cuts the reply to nothing, while the default
  // leaves 19 bytes.
  EXPECT_EQ(with({ReplyFault::Truncate, true, 0}).size(), 0u);
  std::vector<uint8_t> big = with({ReplyFault::Pad});
  EXPECT_EQ(big.size(), 8388609u);
  EXPECT_TRUE(std::equal(good.begin(), good.end(), big.begin()));  // the true reply, then zeros
  EXPECT_EQ(with({ReplyFault::Pad, true, 8388608}).size(), 8388608u);
  // The reply was sorted by 14, so the default wrong code is 1.
  EXPECT_EQ(At32(with({ReplyFault::WrongSort}), 16), uint32_t(kSortNameAscending));
  EXPECT_EQ(At32(with({ReplyFault::WrongSort, true, 6}), 16), 6u);

  std::vector<uint8_t> random = with({ReplyFault::Random});
  EXPECT_EQ(random.size(), good.size());
  EXPECT_NE(random, good);
  EXPECT_EQ(random, with({ReplyFault::Random}));  // reproducible from its seed
  EXPECT_NE(random, with({ReplyFault::Random}, 2));
  EXPECT_EQ(with({ReplyFault::Random, true, 5}).size(), 5u);
}

TEST(EvstubRecords, FaultsOfTheItems) {
  Index index;
  // Three folders and one file. Twins belong to folders only, so f.txt must come through without
  // one.
  index.items = {{u"C:\\d\\strasse", kItemFolder, 5, 1}, {u"C:\\d\\x", kItemFolder, 6, 2}, {u"C:\\d\\f.txt", 0, 7, 3},
                 {u"C:\\d\\ALL", kItemFolder, 8, 4}};
  Selection sel;
  sel.total = 9;
  for (const Item& item : index.items) sel.items.push_back(&item);
  struct Case {
    const char* name;
    FaultSpec fault;
    std::vector<std::u16string> paths;
    // A twin of the folder of size 5 reports 7000000005. The total grows by one for each twin,
    // here from 9 to 12.
    std::vector<int64_t> sizes;
    uint32_t total;
  } cases[] = {
      {"locale twins",
       {ReplyFault::LocaleTwins},
       {u"C:\\d\\stra\u00DFe", u"C:\\d\\strasse", u"C:\\d\\x\u00AD", u"C:\\d\\x", u"C:\\d\\f.txt", u"C:\\d\\ALL\u00AD",
        u"C:\\d\\ALL"},
       {5 + kTwinSizeOffset, 5, 6 + kTwinSizeOffset, 6, 7, 8 + kTwinSizeOffset, 8},
       12},
      {"case twins",
       {ReplyFault::CaseTwins},
       {u"C:\\d\\STRASSE", u"C:\\d\\strasse", u"C:\\d\\X", u"C:\\d\\x", u"C:\\d\\f.txt", u"C:\\d\\all", u"C:\\d\\ALL"},
       {5 + kTwinSizeOffset, 5, 6 + kTwinSizeOffset, 6, 7, 8 + kTwinSizeOffset, 8},
       12},
      {"other faults leave the items alone",
       {ReplyFault::Truncate},
       {u"C:\\d\\strasse", u"C:\\d\\x", u"C:\\d\\f.txt", u"C:\\d\\ALL"},
       {5, 6, 7, 8},
       9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The twins live in `storage` and the result points at them, so it must stay alive while `out`
    // is read.
    std::vector<Item> storage;
    const Selection out = ApplyItemFault(sel, c.fault, storage);
    std::vector<std::u16string> paths;
    std::vector<int64_t> sizes;
    for (const Item* item : out.items) paths.push_back(item->path), sizes.push_back(item->size);
    EXPECT_EQ(paths, c.paths);
    EXPECT_EQ(sizes, c.sizes);
    EXPECT_EQ(out.total, c.total);
  }

  // The default length and one unit beyond it; the second must not be cut back to the first.
  for (uint64_t units : {32767u, 32768u}) {
    SCOPED_TRACE(units);
    std::vector<Item> storage;
    const Selection out = ApplyItemFault(sel, FaultSpec{ReplyFault::LongNames, true, units}, storage);
    ASSERT_EQ(out.items.size(), 4u);
    for (const Item* item : out.items) EXPECT_EQ(item->path.size(), units);
    // The first 7 units are the true path and a backslash, which shows that the filler was added
    // below the item.
    EXPECT_EQ(out.items[1]->path.substr(0, 7), u"C:\\d\\x\\");  // an item below the true one
  }
}

}  // namespace
}  // namespace evstub
