// The settings file is user-edited text: parse any bytes, run every read and
// the whole load over them, then write a value and check that the rewrite
// keeps it and serialises byte-stably. Finally look a name up in the group
// tables the load built from them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "config/ini_document.h"
#include "config/settings_loader.h"
#include "groups/group_tables.h"

namespace {

using config::IniDocument;
using text::Text;

void Check(bool ok) {
  if (!ok) std::abort();
}

// Every typed read of the first entries. Later entries go through the same
// code, and the load below reads its own keys wherever they stand; a mutation
// brings any value forward within a few steps.
void ReadEverything(const IniDocument& doc) {
  size_t budget = 16;
  for (const auto& section : doc.sections) {
    for (const auto& entry : section.entries) {
      if (budget-- == 0) return;
      config::IniReadString(doc, section.name, entry.key, u"fb");
      config::IniReadInteger(doc, section.name, entry.key, -1);
      config::IniReadBool(doc, section.name, entry.key, true);
      config::IniReadLocalizedString(doc, section.name, entry.key, u"rus_", u"fb");
      config::IniReadLocalizedInteger(doc, section.name, entry.key, u"_", 7);
    }
  }
}

// Printable ASCII from the input's tail: a value the dialect can hold as it is.
Text ValueFrom(const uint8_t* data, size_t size) {
  Text v;
  for (size_t i = size > 24 ? size - 24 : 0; i < size; ++i)
    if (data[i] > 32 && data[i] < 127) v.push_back(char16_t(data[i]));
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  IniDocument doc = config::ParseIni(bytes);
  ReadEverything(doc);

  // A written value reads back, into an existing section when there is one,
  // and the rewritten document is stable: its bytes parse back to the same
  // bytes. (Everything but the written value comes from the input, so this
  // also covers the rewrite of what was parsed.)
  Text section = u"Age Field (Mode Switch)";
  if (!doc.sections.empty() && config::FindSection(doc, doc.sections.back().name))
    section = doc.sections.back().name;
  Text value = ValueFrom(data, size);
  config::IniSetValue(doc, section, u"ModeCurrent", value);
  std::string written = config::SerializeIni(doc);
  IniDocument again = config::ParseIni(written);
  Check(config::SerializeIni(again) == written);
  Check(config::IniReadString(again, section, u"ModeCurrent", u"<missing>") == config::Unquote(value));

  const config::Snapshot snap = config::LoadSettings(std::move(doc));
  const groups::GroupTables& g = snap.groups;
  const groups::GroupMemberTable* tables[] = {&g.fileNames, &g.fileExtensions, &g.folderNames};
  for (const groups::GroupMemberTable* table : tables) {
    const int32_t found = groups::FindGroup(value, *table, -1);
    bool listed = found == -1;
    for (const groups::GroupMember& m : *table) listed = listed || m.GroupNum == found;
    Check(listed);  // the fallback or the number of some member, never another
    groups::GroupNameAt(table == &g.folderNames ? g.folderGroupNames : g.fileGroupNames, found);
  }
  return 0;
}
