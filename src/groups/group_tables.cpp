#include "groups/group_tables.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>

#include "KalimoProcs/locale_text.h"

namespace groups {
namespace {

// g when `key` is exactly GroupKey(g) for some g >= 1, else 0. Other spellings
// ("1", "001") are keys the numbered reads never ask for.
int32_t GroupNumberOfKey(TextView key) {
  if (key.size() < 2 || key.size() > 10) return 0;
  for (char16_t c : key)
    if (c < u'0' || c > u'9') return 0;
  if (key[0] == u'0' && key.size() != 2) return 0;
  int64_t v = 0;
  for (char16_t c : key) v = v * 10 + (c - u'0');
  if (v < 1 || v > std::numeric_limits<int32_t>::max()) return 0;
  return int32_t(v);
}

// One section's values by key, ASCII letters compared without case.
using SectionIndex = std::unordered_map<Text, const Text*>;

SectionIndex IndexSection(const NameValueList& section) {
  SectionIndex index;
  for (const auto& [key, value] : section) index.try_emplace(text::AsciiLowerCopy(key), &value);
  return index;
}

Text ValueOf(const SectionIndex& index, const Text& key) {
  auto it = index.find(text::AsciiLowerCopy(key));
  return it == index.end() ? Text() : *it->second;
}

// The group numbers 1..max whose key occurs in the section, ascending, each once.
std::vector<int32_t> ListedGroupNumbers(const NameValueList& section, int32_t max) {
  std::vector<int32_t> numbers;
  for (const auto& entry : section) {
    int32_t g = GroupNumberOfKey(entry.first);
    if (g >= 1 && g <= max) numbers.push_back(g);
  }
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  return numbers;
}

// Reads the member lists and names of one section in ascending group order;
// a number without a member list (or with an empty one) contributes nothing.
void ReadGroupSection(const NameValueList& section, int32_t max, bool addNumber, GroupKind kind,
                      GroupTables& tables, GroupNamesList& names) {
  const SectionIndex index = IndexSection(section);
  for (int32_t g : ListedGroupNumbers(section, max)) {
    Text key = GroupKey(g);
    Text list = ValueOf(index, key);
    if (list.empty()) continue;
    ParseGroupList(list, g, kind, tables);
    Text name = ValueOf(index, key + u"_name");
    if (addNumber) name = Text(text::TrimControl(key + u" " + name));
    names.entries.emplace_back(g, std::move(name));
    names.length = int64_t(g) + 1;
  }
}

void AddMember(TextView member, int32_t groupNum, GroupKind kind, GroupTables& tables) {
  bool exact = true;
  size_t star = member.find(u'*');
  if (star != TextView::npos) {
    member = member.substr(0, star);
    exact = false;
  }
  Text lowered = localetext::Lower(member);
  Text name(text::TrimControl(lowered));
  if (!name.empty() && name.back() == u'.') name.pop_back();
  if (name.empty()) return;
  if (kind == GroupKind::Folders) {
    tables.folderNames.push_back({std::move(name), exact, groupNum});
  } else if (name.front() == u'.') {
    if (name.size() == 1) return;
    tables.fileExtensions.push_back({name.substr(1), exact, groupNum});
  } else {
    tables.fileNames.push_back({std::move(name), exact, groupNum});
  }
}

// Negative when the key sorts before the entry. A prefix entry compares by
// character code after ASCII upper-casing, which need not agree with the
// locale order of the table; the lookup keeps that behaviour.
// The name looked up, with its case-blind collation key made at the first
// comparison with an entry that has one.
struct LookupName {
  TextView text;
  std::optional<std::string> key;
  bool keyTried = false;
};

int CompareKey(LookupName& name, const GroupMember& entry) {
  const TextView key = name.text;
  if (entry.Exact) {
    if (!entry.Key.empty()) {
      if (!name.keyTried) {
        name.key = localetext::SortKey(key, true);
        name.keyTried = true;
      }
      // Keys order as the comparison does (the system documents both as one collation).
      if (name.key) {
        const int c = name.key->compare(entry.Key);
        return (c > 0) - (c < 0);
      }
    }
    return localetext::Compare(key, entry.Name, true);
  }
  for (size_t i = 0; i < entry.Name.size(); ++i) {
    if (key.size() <= i) return -1;
    char16_t k = text::AsciiUpper(key[i]);
    char16_t n = text::AsciiUpper(entry.Name[i]);
    if (k != n) return int(k) - int(n);
  }
  return 0;
}

// Code order of the ASCII lower case of both.
bool AsciiLowerLess(TextView a, TextView b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const char16_t x = text::AsciiLower(a[i]), y = text::AsciiLower(b[i]);
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

// Whether `key`, printable ASCII, is certain to match no member.
bool MatchesNoMember(TextView key, const PlainNameIndex& index) {
  const auto it = std::lower_bound(index.exact.begin(), index.exact.end(), key,
                                   [](const Text& member, TextView k) { return AsciiLowerLess(member, k); });
  if (it != index.exact.end() && text::EqualsAsciiNoCase(*it, key)) return false;
  for (const Text& prefix : index.prefixes)
    if (key.size() >= prefix.size() && text::EqualsAsciiNoCase(key.substr(0, prefix.size()), prefix)) return false;
  return true;
}

}  // namespace

PlainNameIndex BuildPlainNameIndex(const GroupMemberTable& table) {
  PlainNameIndex index;
  index.tableSize = table.size();
  for (const GroupMember& m : table) {
    if (!m.Exact) {
      index.prefixes.push_back(m.Name);
      continue;
    }
    if (!text::IsPrintableAscii(m.Name)) return PlainNameIndex{};
    index.exact.push_back(text::AsciiLowerCopy(m.Name));
  }
  std::sort(index.exact.begin(), index.exact.end());
  index.usable = true;
  return index;
}

std::optional<Text> GroupNameAt(const GroupNamesList& list, int64_t g) {
  if (g < 0 || g >= list.length) return std::nullopt;
  auto it = std::lower_bound(list.entries.begin(), list.entries.end(), g,
                             [](const std::pair<int32_t, Text>& e, int64_t n) { return e.first < n; });
  if (it != list.entries.end() && it->first == g) return it->second;
  return Text();
}

Text GroupKey(int32_t g) {
  Text s = text::Decimal(g);
  if (s.size() == 1) s.insert(0, u"0");
  return s;
}

GroupTables BuildGroupTables(const GroupSettings& settings) {
  GroupTables t;
  t.MiddleGroupNum = settings.MiddleGroupNum;
  // Group numbers start at 1, so a negative border is unusable (and would let
  // the reversed group numbers overflow): treat it as unreadable.
  if (t.MiddleGroupNum < 0) t.MiddleGroupNum = kDefaultMiddleGroupNum;
  t.MaxGroupsCountFiles = std::max(settings.MaxGroupsCountFiles, t.MiddleGroupNum);
  t.MaxGroupsCountDirs = std::max(settings.MaxGroupsCountDirs, t.MiddleGroupNum);
  t.AddGroupNumberToName = settings.AddGroupNumberToName;

  ReadGroupSection(settings.fileGroups, t.MaxGroupsCountFiles, t.AddGroupNumberToName, GroupKind::Files, t,
                   t.fileGroupNames);
  SortGroupTable(t.fileExtensions);
  SortGroupTable(t.fileNames);
  ReadGroupSection(settings.dirGroups, t.MaxGroupsCountDirs, t.AddGroupNumberToName, GroupKind::Folders, t,
                   t.folderGroupNames);
  SortGroupTable(t.folderNames);
  t.fileNamesIndex = BuildPlainNameIndex(t.fileNames);
  t.fileExtensionsIndex = BuildPlainNameIndex(t.fileExtensions);
  t.folderNamesIndex = BuildPlainNameIndex(t.folderNames);
  return t;
}

void ParseGroupList(TextView list, int32_t groupNum, GroupKind kind, GroupTables& tables) {
  size_t pos = 0;
  for (;;) {
    size_t semi = list.find(u';', pos);
    AddMember(list.substr(pos, semi == TextView::npos ? TextView::npos : semi - pos), groupNum, kind,
              tables);
    if (semi == TextView::npos) break;
    pos = semi + 1;
  }
}

void SortGroupTable(GroupMemberTable& table) {
  // Every load sorts, at start-up inside the host's LoadLibrary: one
  // collation key per name, compared byte by byte, orders as the locale's
  // comparison does at a fraction of the cost of asking the system for each
  // of the n log n comparisons (10,000 members took 60 ms that way).
  std::vector<std::string> keys;
  keys.reserve(table.size());
  for (const GroupMember& m : table) {
    std::optional<std::string> key = localetext::SortKey(m.Name);
    if (!key) {
      // stable_sort is a merge sort: equal names keep their order of addition.
      std::stable_sort(table.begin(), table.end(), [](const GroupMember& a, const GroupMember& b) {
        return localetext::Compare(a.Name, b.Name, false) < 0;
      });
      return;
    }
    keys.push_back(std::move(*key));
  }
  std::vector<size_t> order(table.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&keys](size_t a, size_t b) { return keys[a] < keys[b]; });
  GroupMemberTable sorted;
  sorted.reserve(table.size());
  for (size_t i : order) sorted.push_back(std::move(table[i]));
  table.swap(sorted);
  for (GroupMember& m : table)
    if (m.Exact)
      if (std::optional<std::string> key = localetext::SortKey(m.Name, true)) m.Key = std::move(*key);
}

int32_t FindGroup(TextView key, const GroupMemberTable& table, const PlainNameIndex& index, int32_t fallback) {
  // The search can only answer a member that the key matches: without one,
  // it answers the fallback whatever way it goes.
  if (index.usable && index.tableSize == table.size() && text::IsPrintableAscii(key) && MatchesNoMember(key, index))
    return fallback;
  return FindGroup(key, table, fallback);
}

int32_t FindGroup(TextView key, const GroupMemberTable& table, int32_t fallback) {
  int32_t result = fallback;
  if (table.empty()) return result;
  LookupName name{key, std::nullopt, false};
  size_t lo = 0, hi = table.size() - 1;
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    int c = CompareKey(name, table[mid]);
    if (c == 0) {
      result = table[mid].GroupNum;
      break;
    }
    if (c > 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  // Always one more comparison with entry hi, also after an early match: of
  // two equal neighbours this answers the later one.
  if (CompareKey(name, table[hi]) == 0) result = table[hi].GroupNum;
  return result;
}

}  // namespace groups
