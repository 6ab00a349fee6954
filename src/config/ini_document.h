#pragma once
// The INI dialect of Kalimo.ini: a parsed document (the "cached reader" of a
// load), the typed reads, and the in-memory edit that a write makes before the
// document is serialised again. Platform-free; file access is in ini_file.h.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "KalimoProcs/text.h"

namespace config {

using text::Text;
using text::TextView;

enum class IniEncoding { Ansi, Utf8Bom, Utf16LeBom, Utf16BeBom };

// Index of first occurrences by name, ASCII letters compared without case.
// Transparent, so a lookup by view needs no lower-cased copy. Deliberately not
// noexcept: libstdc++ then keeps each node's hash, so a lookup neither hashes
// the names of its bucket neighbours again nor compares names whose hashes
// differ.
struct AsciiNoCaseHash {
  using is_transparent = void;
  size_t operator()(TextView s) const;
};
struct AsciiNoCaseEqual {
  using is_transparent = void;
  // Names are mostly spelt alike: one block compare settles those.
  bool operator()(TextView a, TextView b) const noexcept {
    if (a.size() != b.size()) return false;
    return a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(char16_t)) == 0 ||
           text::EqualsAsciiNoCase(a, b);
  }
};
using NameIndex = std::unordered_map<Text, size_t, AsciiNoCaseHash, AsciiNoCaseEqual>;

struct IniEntry {
  Text key;    // trimmed; empty for a line without "="
  Text value;  // trimmed, quotes kept (reads remove them)
  // Non-empty only for comments and lines without "=": written back verbatim.
  Text line;
  bool comment = false;
};

struct IniSection {
  Text name;
  std::vector<IniEntry> entries;
  NameIndex firstByKey;  // key -> index of its first occurrence
};

struct IniDocument {
  IniEncoding encoding = IniEncoding::Ansi;
  std::vector<Text> preamble;  // lines before the first section, kept on rewrite
  std::vector<IniSection> sections;
  NameIndex firstByName;  // section name -> index of its first occurrence
  // When set, every name a read looks for is appended as (section, key), a
  // whole-section read as (section, "*"), found or not. Lets a test list
  // every key the loader reads, so the user's guide can be held to it.
  std::vector<std::pair<Text, Text>>* readLog = nullptr;
};

// Decodes by byte-order mark (UTF-8, UTF-16 LE/BE) or the ANSI code page and
// parses. Never fails: malformed bytes become U+FFFD, an odd trailing byte of
// UTF-16 is dropped. CR LF, lone CR and lone LF all end a line.
IniDocument ParseIni(std::string_view bytes);
// Every line ends with CR LF; sections are separated by one empty line, none
// at the end; encoded as the document's encoding with its byte-order mark. An
// ANSI document whose text the code page cannot hold (or whose bytes would
// read back as a byte-order mark) is written as UTF-8 with BOM instead, so a
// rewrite never loses or garbles text.
std::string SerializeIni(const IniDocument& doc);

// First occurrences only; names that are empty or begin with ";" are never found.
const IniSection* FindSection(const IniDocument& doc, TextView section);
const IniEntry* FindEntry(const IniDocument& doc, TextView section, TextView key);

// A value of two or more characters inside matching " or ' loses them.
TextView Unquote(TextView value);

bool IniValueExists(const IniDocument& doc, TextView section, TextView key);
// Every key of the section with its value as IniReadString reads it: first
// occurrences only, in file order; empty when the section is missing.
std::vector<std::pair<Text, Text>> IniReadSection(const IniDocument& doc, TextView section);
// Fallback only when the key is missing; a present empty value reads as empty.
Text IniReadString(const IniDocument& doc, TextView section, TextView key, TextView fallback);
// Fallback when the key is missing, empty or not an integer of the dialect.
int32_t IniReadInteger(const IniDocument& doc, TextView section, TextView key, int32_t fallback);
// True when the value begins with "1"; fallback when missing or empty.
bool IniReadBool(const IniDocument& doc, TextView section, TextView key, bool fallback);
// Reads prefix + key when the prefix is not empty and that key exists, else key.
Text IniReadLocalizedString(const IniDocument& doc, TextView section, TextView key, TextView prefix,
                            TextView fallback);
int32_t IniReadLocalizedInteger(const IniDocument& doc, TextView section, TextView key, TextView prefix,
                                int32_t fallback);

// The integer forms of the file: blanks, sign, decimal or $/x/0x hex, & octal,
// % binary; false when the text is not one or leaves the 32-bit range.
bool ParseIniInteger(TextView s, int32_t& out);

// Replaces the first occurrence's value, appends the key to the section, or
// appends the section with the key at the end.
void IniSetValue(IniDocument& doc, TextView section, TextView key, TextView value);

}  // namespace config
