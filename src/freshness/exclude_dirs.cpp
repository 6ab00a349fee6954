/*
 * Splits a semicolon-separated setting into lower-case folder names and path fragments, and looks
 * names up in the result. A backslash inside a piece decides which list it joins.
 */
#include "freshness/exclude_dirs.h"

#include "KalimoProcs/locale_text.h"

namespace freshness {

ExcludeLists ParseExcludeDirs(text::TextView value) {
  ExcludeLists lists;
  size_t start = 0;
  // With "a;" the last round starts at 2, the size, and yields an empty piece; start then becomes
  // 3 and the loop ends.
  while (start <= value.size()) {
    size_t end = value.find(u';', start);
    if (end == text::TextView::npos) end = value.size();
    text::Text piece(text::TrimControl(localetext::Lower(value.substr(start, end - start))));
    start = end + 1;
    if (piece.empty()) continue;
    size_t b = piece.find_first_not_of(u'\\');
    size_t e = piece.find_last_not_of(u'\\');
    text::Text bare = b == text::Text::npos ? text::Text() : piece.substr(b, e - b + 1);
    // The test uses the bare form but a fragment is stored with its outer backslashes, so "\temp\"
    // becomes the name "temp" while "\windows\winsxs\" stays whole.
    if (bare.find(u'\\') != text::Text::npos)
      lists.ExcludePathParts.push_back(piece);
    else if (!bare.empty())
      lists.ExcludeNames.push_back(bare);
  }
  return lists;
}

bool IsExcludedName(const ExcludeLists& lists, text::TextView lowerName) {
  for (const auto& n : lists.ExcludeNames)
    if (n == lowerName) return true;
  return false;
}

}  // namespace freshness
