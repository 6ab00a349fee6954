/*
 * Turns a search text into terms, then picks, sorts and cuts the index items that satisfy them.
 * ParseSearch moves one Cursor through the text; ReadTerm decides by a term's first characters how
 * to read it, and the first failure ends the parse with a reason and a position. Select counts the
 * matches before it cuts the window, and sorts before cutting, because the window refers to the
 * sorted order. Its result points into the index, which must outlive it unchanged.
 */
#include "search.h"

#include <algorithm>

namespace evstub {
namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// `text` is a view, so the caller's string must outlive the cursor. `pos` counts UTF-16 units from
// 0 and must not pass the end, since substr throws beyond it.
struct Cursor {
  std::u16string_view text;
  size_t pos = 0;
  bool AtEnd() const { return pos >= text.size(); }
  // The 0 at the end lets callers test for a character without checking AtEnd first.
  char16_t Peek() const { return AtEnd() ? u'\0' : text[pos]; }
  bool StartsWith(std::u16string_view s) const { return text.substr(pos).substr(0, s.size()) == s; }
};

// A quoted value, or an unquoted one up to a blank or one of `stops`.
bool ReadValue(Cursor& c, std::u16string_view stops, std::u16string& value, std::string& error) {
  value.clear();
  if (c.Peek() == u'"') {
    // There are no escapes: the next quote ends the value, so "C:\data\" keeps its last backslash.
    // Blanks and stops inside the quotes are plain text.
    size_t close = c.text.find(u'"', c.pos + 1);
    if (close == std::u16string_view::npos) {
      error = "unclosed quote at " + std::to_string(c.pos);
      return false;
    }
    value = c.text.substr(c.pos + 1, close - c.pos - 1);
    c.pos = close + 1;
  } else {
    while (!c.AtEnd() && !IsBlank(c.Peek()) && stops.find(c.Peek()) == std::u16string_view::npos)
      value += c.text[c.pos++];
  }
  // Refuses both a missing value and "". For wfn:"" the reported position is 6, just after the
  // closing quote.
  if (value.empty()) {
    error = "empty value at " + std::to_string(c.pos);
    return false;
  }
  return true;
}

// Expects the cursor on "!<". Each round reads one alternative, then '|' asks for another and '>'
// ends the group.
bool ReadExclusion(Cursor& c, Term& term, std::string& error) {
  term.kind = TermKind::Exclude;
  c.pos += 2;  // "!<"
  for (;;) {
    std::u16string alternative;
    // Without these stops, !<a|b> would read as the single value a|b>.
    if (!ReadValue(c, u"|>", alternative, error)) return false;
    term.values.push_back(std::move(alternative));
    if (c.Peek() == u'|') {
      ++c.pos;
    } else if (c.Peek() == u'>') {
      ++c.pos;
      return true;
    } else {
      error = "exclusion group not closed with '>' at " + std::to_string(c.pos);
      return false;
    }
  }
}

struct Keyword {
  std::u16string_view name;
  TermKind kind;
};
// Each name ends in its colon and none begins another, so the order of the entries does not
// matter.
constexpr Keyword kKeywords[] = {
    {u"folder:", TermKind::FolderOnly},
    {u"wfn:", TermKind::WholeName},
    {u"path:", TermKind::PathContains},
    {u"parent:", TermKind::Parent},
};

// `term` must come in empty, since values are appended to it.
bool ReadTerm(Cursor& c, Term& term, std::string& error) {
  if (c.StartsWith(u"!<")) return ReadExclusion(c, term, error);
  if (c.Peek() == u'"') {
    term.kind = TermKind::Phrase;
    term.values.emplace_back();
    return ReadValue(c, u"", term.values.back(), error);
  }
  for (const Keyword& k : kKeywords) {
    if (!EqualsNoCase(c.text.substr(c.pos).substr(0, k.name.size()), k.name)) continue;
    c.pos += k.name.size();
    term.kind = k.kind;
    if (k.kind == TermKind::FolderOnly) {
      if (c.AtEnd() || IsBlank(c.Peek())) return true;
      error = "folder: takes no value (at " + std::to_string(c.pos) + ")";
      return false;
    }
    term.values.emplace_back();
    return ReadValue(c, u"", term.values.back(), error);
  }
  error = "unknown term at " + std::to_string(c.pos);
  return false;
}

// Lets "C:\a\" and "C:\a" compare alike; "C:\" becomes "C:". Only one backslash is dropped.
std::u16string_view WithoutTrailingBackslash(std::u16string_view s) {
  return !s.empty() && s.back() == u'\\' ? s.substr(0, s.size() - 1) : s;
}

// Apart from FolderOnly and Exclude, the kinds read values[0], so a term built by hand must hold a
// value.
bool TermMatches(const Item& item, const Term& term, uint32_t searchFlags) {
  switch (term.kind) {
    case TermKind::FolderOnly:
      return (item.flags & kItemFolder) != 0;
    case TermKind::WholeName:
      return EqualsNoCase(NameOf(item.path), term.values[0]);
    case TermKind::PathContains:
      return ContainsNoCase(item.path, term.values[0]);
    case TermKind::Parent:
      return EqualsNoCase(DirectoryOf(item.path), WithoutTrailingBackslash(term.values[0]));
    case TermKind::Phrase:
      return ContainsNoCase((searchFlags & kSearchFullPath) ? std::u16string_view(item.path) : NameOf(item.path),
                            term.values[0]);
    case TermKind::Exclude:
      for (const auto& alternative : term.values)
        if (ContainsNoCase(item.path, alternative)) return false;
      return true;
  }
  return false;
}

}  // namespace

// After a failure `out` still holds the terms read before the error. An empty or blank text
// succeeds with no terms.
bool ParseSearch(std::u16string_view text, Query& out, std::string& error) {
  out.terms.clear();
  Cursor c{text};
  for (;;) {
    while (!c.AtEnd() && IsBlank(c.Peek())) ++c.pos;
    if (c.AtEnd()) return true;
    Term term;
    if (!ReadTerm(c, term, error)) return false;
    // A quoted value ends at its quote, so without this check "a""b" would pass as two terms.
    if (!c.AtEnd() && !IsBlank(c.Peek())) {
      error = "blank expected after a term at " + std::to_string(c.pos);
      return false;
    }
    out.terms.push_back(std::move(term));
  }
}

bool Matches(const Item& item, const Query& query, uint32_t searchFlags) {
  for (const Term& term : query.terms)
    if (!TermMatches(item, term, searchFlags)) return false;
  return true;
}

Selection Select(const Index& index, const Query& query, uint32_t searchFlags, uint32_t sort, uint32_t first,
                 uint32_t maxResults) {
  Selection s;
  for (const Item& item : index.items)
    if (Matches(item, query, searchFlags)) s.items.push_back(&item);
  s.total = uint32_t(s.items.size());

  // Ties fall back to the full path, so a reply never depends on walk order.
  auto byPath = [](const Item* a, const Item* b) {
    // Paths equal but for case are ordered by their exact units. std::sort is not stable, so a
    // full tie would leave the order open.
    int c = CompareNoCase(a->path, b->path);
    return c != 0 ? c < 0 : a->path < b->path;
  };
  s.sort = sort == kSortSizeDescending || sort == kSortDateDescending ? sort : kSortNameAscending;
  std::sort(s.items.begin(), s.items.end(), [&](const Item* a, const Item* b) {
    switch (s.sort) {
      case kSortSizeDescending:
        if (a->size != b->size) return a->size > b->size;
        break;
      case kSortDateDescending:
        if (a->modified != b->modified) return a->modified > b->modified;
        break;
      default:
        if (int c = CompareNoCase(NameOf(a->path), NameOf(b->path)); c != 0) return c < 0;
    }
    return byPath(a, b);
  });

  size_t begin = std::min<size_t>(first, s.items.size());
  // The maximum is limited to what remains before it is added, so a huge value cannot overflow.
  // With 4 matches and first result 10, both ends are 4 and the window is empty.
  size_t end = begin + std::min<size_t>(maxResults, s.items.size() - begin);
  s.items = std::vector<const Item*>(s.items.begin() + begin, s.items.begin() + end);
  return s;
}

}  // namespace evstub
