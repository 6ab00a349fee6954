// The settings reference of the user's guide (docs/guide.md, shipped as the
// archive's README.md) is held to the code: every key the loader reads has a
// row and every row is read; a row's "New file" value is what the default
// writer writes; its "When missing" value loads exactly as the key's absence
// does; and "Lang." marks exactly the keys read with the language prefix. A
// key added or a default changed without the guide fails here.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "config/config_test_util.h"
#include "config/default_settings.h"
#include "config/settings_loader.h"

namespace config {
namespace {

// One value of a row for one section.
struct Cell {
  enum Kind { kSame, kValue, kNotWritten, kProse } kind = kProse;
  std::vector<Text> values;  // every `...` of the cell; kValue compares the first
};

struct Row {
  int line = 0;
  std::vector<Text> sections;
  Text key;  // NN and NN_name stand for the numbered group keys
  std::vector<Cell> written, missing;  // one per section
  bool localizable = false;
};

std::string Trim(const std::string& s) {
  const size_t b = s.find_first_not_of(' '), e = s.find_last_not_of(' ');
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// Splits at `sep` outside backticks.
std::vector<std::string> SplitOutsideTicks(const std::string& s, const std::string& sep) {
  std::vector<std::string> out(1);
  bool inTicks = false;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '`') inTicks = !inTicks;
    if (!inTicks && s.compare(i, sep.size(), sep) == 0) {
      out.emplace_back();
      i += sep.size() - 1;
      continue;
    }
    out.back() += s[i];
  }
  for (auto& piece : out) piece = Trim(piece);
  return out;
}

Cell ParseCell(const std::string& text) {
  Cell c;
  static const std::regex ticks("`([^`]*)`");
  for (std::sregex_iterator it(text.begin(), text.end(), ticks), end; it != end; ++it)
    c.values.push_back(text::FromUtf8((*it)[1].str()));
  if (text.empty())
    c.kind = Cell::kSame;
  else if (text == "empty")
    c.kind = Cell::kValue, c.values = {Text()};
  else if (text == "not written")
    c.kind = Cell::kNotWritten;
  else if (text.front() == '`')
    c.kind = Cell::kValue;
  return c;
}

// One cell per section: "a / b / c" for several sections, or one for all.
std::vector<Cell> ParseCells(const std::string& text, size_t sections, int line) {
  std::vector<std::string> pieces = SplitOutsideTicks(text, " / ");
  if (pieces.size() == 1) pieces.assign(sections, pieces[0]);
  EXPECT_EQ(pieces.size(), sections) << "guide line " << line << ": " << text;
  pieces.resize(sections);
  std::vector<Cell> cells;
  for (const auto& p : pieces) cells.push_back(ParseCell(p));
  return cells;
}

// The tables under "## Settings reference", each under a "### [Section]"
// heading that names the sections it serves.
std::vector<Row> ReadGuideRows() {
  const std::string guide = testutil::ReadBytes(std::filesystem::path(KALIMO_SOURCE_DIR) / "docs/guide.md");
  EXPECT_FALSE(guide.empty()) << "docs/guide.md not found";
  std::istringstream in(guide);
  std::vector<Row> rows;
  std::vector<Text> sections;
  std::map<std::string, size_t> column;
  bool inReference = false;
  std::string line;
  for (int n = 1; std::getline(in, line); ++n) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("## ", 0) == 0) inReference = line == "## Settings reference";
    if (!inReference) continue;
    if (line.rfind("### ", 0) == 0) {
      sections.clear();
      static const std::regex bracketed("\\[([^\\]]+)\\]");
      for (std::sregex_iterator it(line.begin(), line.end(), bracketed), end; it != end; ++it)
        sections.push_back(text::FromUtf8((*it)[1].str()));
      continue;
    }
    if (line.rfind("|", 0) != 0) continue;
    std::vector<std::string> cells = SplitOutsideTicks(line.substr(1, line.size() - 2), "|");
    if (cells[0] == "Key") {  // the header names the columns
      column.clear();
      for (size_t i = 0; i < cells.size(); ++i) column[cells[i]] = i;
      continue;
    }
    if (cells[0].rfind("`", 0) != 0) continue;
    if (sections.empty() || column.size() != 6 || cells.size() != column.size()) {
      ADD_FAILURE() << "guide line " << n << " is not a row of a section's table";
      continue;
    }
    Row r;
    r.line = n;
    r.sections = sections;
    r.key = ParseCell(cells[column["Key"]]).values.at(0);
    r.written = ParseCells(cells[column["New file"]], sections.size(), n);
    r.missing = ParseCells(cells[column["When missing"]], sections.size(), n);
    const std::string lang = cells[column["Lang."]];
    EXPECT_TRUE(lang.empty() || lang == "yes") << "guide line " << n;
    r.localizable = lang == "yes";
    rows.push_back(r);
  }
  return rows;
}

bool IsGroupPattern(TextView key) { return key == u"NN" || key == u"NN_name"; }

bool MatchesGroupPattern(TextView pattern, TextView key) {
  static const std::regex numbered("[0-9]{2,}"), named("[0-9]{2,}_name");
  return std::regex_match(text::ToUtf8(key), pattern == u"NN" ? numbered : named);
}

using SectionKey = std::pair<Text, Text>;

// Every (section, key) that a load of `doc` looks for.
std::set<SectionKey> KeysRead(IniDocument doc) {
  std::vector<std::pair<Text, Text>> log;
  doc.readLog = &log;
  LoadSettings(std::move(doc));
  return {log.begin(), log.end()};
}

IniDocument DefaultsWith(const std::vector<DefaultSetting>& extra, const SectionKey* without = nullptr) {
  IniDocument doc;
  for (const auto& e : DefaultSettingsInWriteOrder())
    if (!without || !(without->first == e.section && without->second == e.key))
      IniSetValue(doc, e.section, e.key, e.value);
  for (const auto& e : extra) IniSetValue(doc, e.section, e.key, e.value);
  return doc;
}

// Everything a load makes from the file, compared as a whole.
bool SameLoad(const Snapshot& a, const Snapshot& b) {
  auto names = [](const groups::GroupNamesList& l) { return std::make_pair(l.length, l.entries); };
  const groups::GroupTables &ga = a.groups, &gb = b.groups;
  return a.settings == b.settings && a.debugLog == b.debugLog &&
         a.excludes.ExcludeNames == b.excludes.ExcludeNames &&
         a.excludes.ExcludePathParts == b.excludes.ExcludePathParts && ga.MiddleGroupNum == gb.MiddleGroupNum &&
         ga.MaxGroupsCountFiles == gb.MaxGroupsCountFiles && ga.MaxGroupsCountDirs == gb.MaxGroupsCountDirs &&
         ga.AddGroupNumberToName == gb.AddGroupNumberToName && names(ga.fileGroupNames) == names(gb.fileGroupNames) &&
         names(ga.folderGroupNames) == names(gb.folderGroupNames) && ga.fileNames.size() == gb.fileNames.size() &&
         ga.fileExtensions.size() == gb.fileExtensions.size() && ga.folderNames.size() == gb.folderNames.size();
}

class SettingsReference : public ::testing::Test {
 protected:
  void SetUp() override {
    rows = ReadGuideRows();
    ASSERT_FALSE(rows.empty());
  }

  // The row of a key in a section, and the index of that section in it.
  const Row* Find(TextView section, TextView key, size_t& index) const {
    for (const Row& r : rows)
      for (size_t i = 0; i < r.sections.size(); ++i)
        if (r.sections[i] == section && (r.key == key || (IsGroupPattern(r.key) && MatchesGroupPattern(r.key, key)))) {
          index = i;
          return &r;
        }
    return nullptr;
  }

  std::vector<Row> rows;
};

std::string Name(TextView section, TextView key) { return "[" + text::ToUtf8(section) + "] " + text::ToUtf8(key); }

TEST_F(SettingsReference, NamesEveryKeyTheLoaderReadsAndNoOther) {
  // Plain reads, and reads with a language prefix: numbered suffixes are
  // read with the prefix only once the unit's first one exists.
  constexpr char16_t kPrefix[] = u"xx_";
  std::set<SectionKey> read = KeysRead(IniDocument{});
  IniDocument foreign;
  IniSetValue(foreign, u"Options", u"Language", u"xx");
  std::set<SectionKey> prefixed = KeysRead(foreign);
  for (const auto& [section, key] : std::set<SectionKey>(prefixed))
    if (text::StartsWith(key, kPrefix) && text::EndsWith(key, u"1")) IniSetValue(foreign, section, key, u"v");
  prefixed.merge(KeysRead(foreign));
  std::set<SectionKey> localizable;
  for (const auto& [section, key] : prefixed) {
    if (text::StartsWith(key, kPrefix))
      localizable.insert({section, key.substr(3)});
    else
      read.insert({section, key});
  }

  for (const auto& [section, key] : read) {
    SCOPED_TRACE(Name(section, key));
    size_t i;
    if (key == u"*") {  // a group section read whole: its numbered keys
      EXPECT_TRUE(Find(section, u"01", i) && Find(section, u"01_name", i)) << "no rows NN and NN_name";
      continue;
    }
    const Row* r = Find(section, key, i);
    if (!r) {
      ADD_FAILURE() << "the loader reads a key the guide does not name";
      continue;
    }
    EXPECT_EQ(r->localizable, localizable.count({section, key}) == 1) << "guide line " << r->line << ": Lang.";
  }
  for (const Row& r : rows)
    for (const Text& section : r.sections) {
      SCOPED_TRACE(Name(section, r.key) + ", guide line " + std::to_string(r.line));
      EXPECT_TRUE(read.count({section, IsGroupPattern(r.key) ? Text(u"*") : r.key}))
          << "the guide names a key the loader does not read";
    }
}

TEST_F(SettingsReference, NewFileValuesAreTheDefaultWritersOwn) {
  std::set<SectionKey> written;
  for (const auto& e : DefaultSettingsInWriteOrder()) {
    SCOPED_TRACE(Name(e.section, e.key));
    written.insert({e.section, e.key});
    size_t i;
    const Row* r = Find(e.section, e.key, i);
    if (!r) {
      ADD_FAILURE() << "a key of the new file is not in the guide";
      continue;
    }
    const Cell& cell = r->written[i];
    if (IsGroupPattern(r->key)) {
      EXPECT_NE(std::find(cell.values.begin(), cell.values.end(), Text(e.value)), cell.values.end())
          << "guide line " << r->line << " lacks " << text::ToUtf8(e.value);
      continue;
    }
    EXPECT_EQ(cell.kind, Cell::kValue) << "guide line " << r->line;
    if (cell.kind == Cell::kValue) {
      EXPECT_EQ(text::ToUtf8(cell.values.at(0)), text::ToUtf8(e.value)) << "guide line " << r->line;
    }
  }
  for (const Row& r : rows)
    for (size_t i = 0; i < r.sections.size(); ++i) {
      if (IsGroupPattern(r.key)) continue;
      SCOPED_TRACE(Name(r.sections[i], r.key) + ", guide line " + std::to_string(r.line));
      const bool inNewFile = written.count({r.sections[i], r.key}) == 1;
      EXPECT_EQ(r.written[i].kind == Cell::kNotWritten, !inNewFile);
      EXPECT_NE(r.written[i].kind, Cell::kSame) << "say what a new file holds";
    }
}

// A key set to the guide's "When missing" value loads exactly as the same
// file without the key.
TEST_F(SettingsReference, WhenMissingValuesAreTheLoadersFallbacks) {
  int checked = 0;
  for (const Row& r : rows)
    for (size_t i = 0; i < r.sections.size(); ++i) {
      const SectionKey key{r.sections[i], r.key};
      SCOPED_TRACE(Name(key.first, key.second) + ", guide line " + std::to_string(r.line));
      if (IsGroupPattern(r.key) || r.missing[i].kind == Cell::kProse) continue;
      const Cell& fallback = r.missing[i].kind == Cell::kSame ? r.written[i] : r.missing[i];
      if (fallback.kind != Cell::kValue) {
        ADD_FAILURE() << "a key a new file lacks needs its value when missing";
        continue;
      }
      const Text value = fallback.values.at(0);
      Snapshot without = LoadSettings(DefaultsWith({}, &key));
      Snapshot with = LoadSettings(DefaultsWith({{key.first.c_str(), key.second.c_str(), value.c_str()}}, &key));
      EXPECT_TRUE(SameLoad(without, with)) << "missing does not load as " << text::ToUtf8(value);
      ++checked;
    }
  EXPECT_GT(checked, 0);
}

}  // namespace
}  // namespace config
