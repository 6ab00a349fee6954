#pragma once
// The search texts the stand-in understands, and the selection of index items
// for a query: matching, sorting, first result and maximum.
//
// Terms are joined by blanks and all must match; case is ignored.
//   folder:            folders only
//   wfn:"N"            the item's name is N
//   path:"D"           D occurs in the item's full path
//   parent:"P"         the item lies directly in the folder P ("C:\a\" or "C:\a")
//   "X"                X occurs in the full path (search flag 4) or in the name
//   !<"A"|"B"|...>     drops items whose full path contains any alternative
// Values may also be written without quotes when they hold no blank.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "index.h"

namespace evstub {

constexpr uint32_t kSearchFullPath = 0x4;  // search flag: phrases match full paths

constexpr uint32_t kSortNameAscending = 1;
constexpr uint32_t kSortSizeDescending = 6;
constexpr uint32_t kSortDateDescending = 14;

enum class TermKind { FolderOnly, WholeName, PathContains, Parent, Phrase, Exclude };

struct Term {
  TermKind kind = TermKind::Phrase;
  std::vector<std::u16string> values;  // one value; the alternatives for Exclude; none for FolderOnly
};

struct Query {
  std::vector<Term> terms;
};

// False with a readable reason when the text holds anything not listed above.
bool ParseSearch(std::u16string_view text, Query& out, std::string& error);

bool Matches(const Item& item, const Query& query, uint32_t searchFlags);

struct Selection {
  uint32_t total = 0;  // every match, whatever the window of first result and maximum
  uint32_t sort = kSortNameAscending;  // the order applied
  std::vector<const Item*> items;
};

// Sort codes other than the three known ones fall back to name ascending,
// which the selection reports as the order applied.
Selection Select(const Index& index, const Query& query, uint32_t searchFlags, uint32_t sort, uint32_t first,
                 uint32_t maxResults);

}  // namespace evstub
