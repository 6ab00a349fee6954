/*
 * Turns INI bytes into an editable document and back, and answers typed lookups on it. Decode
 * picks the encoding and ParseLine files lines into a preamble or into sections, while AddSection
 * and AddEntry keep the lists and the first-occurrence indexes in step. Reads go through
 * FindSection and FindInSection to an entry, and only then are quotes removed or numbers parsed,
 * so the stored value keeps its quotes. IniSetValue edits the same structures, and SerializeIni
 * walks the lists rather than the indexes, which keeps duplicates and comments in the output.
 */
#include "config/ini_document.h"

#include "KalimoProcs/ansi_codepage.h"

namespace config {
namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeBom = "\xFF\xFE";
constexpr std::string_view kUtf16BeBom = "\xFE\xFF";

bool StartsWithBytes(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

bool StartsWithAnyBom(std::string_view s) {
  return StartsWithBytes(s, kUtf8Bom) || StartsWithBytes(s, kUtf16LeBom) || StartsWithBytes(s, kUtf16BeBom);
}

Text DecodeUtf16(std::string_view bytes, bool bigEndian) {
  Text out(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < out.size(); ++i) {
    // The unsigned cast matters: a byte such as 0xD8 held in a signed char would be negative and
    // spill ones into the upper half of the unit.
    auto b0 = static_cast<unsigned char>(bytes[2 * i]);
    auto b1 = static_cast<unsigned char>(bytes[2 * i + 1]);
    out[i] = bigEndian ? char16_t((b0 << 8) | b1) : char16_t((b1 << 8) | b0);
  }
  return out;
}

std::string EncodeUtf16(TextView s, bool bigEndian) {
  std::string out(bigEndian ? kUtf16BeBom : kUtf16LeBom);
  out.reserve(2 + 2 * s.size());
  for (char16_t c : s) {
    char hi = char(c >> 8), lo = char(c & 0xFF);
    out.push_back(bigEndian ? hi : lo);
    out.push_back(bigEndian ? lo : hi);
  }
  return out;
}

Text Decode(std::string_view bytes, IniEncoding& encoding) {
  if (StartsWithBytes(bytes, kUtf8Bom)) {
    encoding = IniEncoding::Utf8Bom;
    return text::FromUtf8(bytes.substr(kUtf8Bom.size()));
  }
  if (StartsWithBytes(bytes, kUtf16LeBom)) {
    encoding = IniEncoding::Utf16LeBom;
    return DecodeUtf16(bytes.substr(2), false);
  }
  if (StartsWithBytes(bytes, kUtf16BeBom)) {
    encoding = IniEncoding::Utf16BeBom;
    return DecodeUtf16(bytes.substr(2), true);
  }
  encoding = IniEncoding::Ansi;
  return ansi::ToText(bytes);
}

// Empty names and names beginning with ";" are never found, so never indexed.
bool Findable(TextView name) { return !name.empty() && name.front() != u';'; }

size_t AddSection(IniDocument& doc, Text name) {
  size_t index = doc.sections.size();
  // try_emplace leaves an existing name alone, so the first section keeps the index. It must run
  // before the push below, which moves name away.
  if (Findable(name)) doc.firstByName.try_emplace(name, index);
  doc.sections.push_back(IniSection{std::move(name), {}, {}});
  return index;
}

void AddEntry(IniSection& section, IniEntry entry) {
  size_t index = section.entries.size();
  if (Findable(entry.key)) section.firstByKey.try_emplace(entry.key, index);
  section.entries.push_back(std::move(entry));
}

// current means something only once inSection is true. An unclosed header such as [S does not
// start a section: it goes to the preamble, or into the current section as a verbatim line.
void ParseLine(IniDocument& doc, TextView line, size_t& current, bool& inSection) {
  line = text::TrimControl(line);
  if (line.empty()) return;
  bool comment = line.front() == u';';
  if (!comment && line.size() >= 2 && line.front() == u'[' && line.back() == u']') {
    current = AddSection(doc, Text(line.substr(1, line.size() - 2)));
    inSection = true;
    return;
  }
  if (!inSection) {
    doc.preamble.emplace_back(line);
    return;
  }
  IniEntry entry;
  // A comment is kept whole even when it contains an equals sign. Otherwise the first sign splits
  // the line, so a=b=c gives key a and value b=c.
  size_t eq = comment ? TextView::npos : line.find(u'=');
  if (eq == TextView::npos) {
    entry.line = Text(line);
    entry.comment = comment;
  } else {
    entry.key = Text(text::TrimControl(line.substr(0, eq)));
    entry.value = Text(text::TrimControl(line.substr(eq + 1)));
  }
  AddEntry(doc.sections[current], std::move(entry));
}

int DigitValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  // Larger than the highest base, 16, so the single test d >= base in ParseIniInteger rejects both
  // non-digits and digits too big for the base.
  return 99;
}

}  // namespace

size_t AsciiNoCaseHash::operator()(TextView s) const {
  uint64_t h = 14695981039346656037ull;  // FNV-1a
  // Folding case here has to match AsciiNoCaseEqual: names that compare equal must hash alike, or
  // a lookup for KEY could miss an entry stored as Key.
  for (char16_t c : s) h = (h ^ text::AsciiLower(c)) * 1099511628211ull;
  return size_t(h);
}

IniDocument ParseIni(std::string_view bytes) {
  IniDocument doc;
  Text all = Decode(bytes, doc.encoding);
  // The loop cuts this view, not a copy, so all must stay alive and unchanged until the end;
  // ParseLine copies what it keeps.
  TextView rest(all);
  size_t current = 0;
  bool inSection = false;
  while (!rest.empty()) {
    size_t end = rest.find_first_of(u"\r\n");
    if (end == TextView::npos) {
      ParseLine(doc, rest, current, inSection);
      break;
    }
    ParseLine(doc, rest.substr(0, end), current, inSection);
    size_t next = end + 1;
    if (rest[end] == u'\r' && next < rest.size() && rest[next] == u'\n') ++next;
    rest.remove_prefix(next);
  }
  return doc;
}

std::string SerializeIni(const IniDocument& doc) {
  Text out;
  auto addLine = [&out](TextView line) {
    out.append(line);
    out.append(u"\r\n");
  };
  for (const auto& line : doc.preamble) addLine(line);
  for (size_t i = 0; i < doc.sections.size(); ++i) {
    const IniSection& section = doc.sections[i];
    // The separator goes before a section, not after it, so the last section adds no empty line at
    // the end of the file.
    if (i > 0 || !doc.preamble.empty()) out.append(u"\r\n");
    out.push_back(u'[');
    out.append(section.name);
    addLine(u"]");
    for (const auto& entry : section.entries) {
      // Parsed verbatim lines are non-empty after trimming, so a filled line marks them. An entry
      // from =x has an empty key but no line, and comes out as =x again.
      if (!entry.line.empty()) {
        addLine(entry.line);
        continue;
      }
      out.append(entry.key);
      out.push_back(u'=');
      addLine(entry.value);
    }
  }

  switch (doc.encoding) {
    case IniEncoding::Ansi: {
      bool lossy = false;
      std::string bytes = ansi::FromText(out, &lossy);
      // Checking the round trip also catches best-fit substitutions that do
      // not count as lossy, and text that would read back as another encoding.
      if (!lossy && !StartsWithAnyBom(bytes) && ansi::ToText(bytes) == out) return bytes;
      [[fallthrough]];
    }
    case IniEncoding::Utf8Bom:
      return std::string(kUtf8Bom) + text::ToUtf8(out);
    case IniEncoding::Utf16LeBom:
      return EncodeUtf16(out, false);
    case IniEncoding::Utf16BeBom:
      return EncodeUtf16(out, true);
  }
  return {};
}

// The pointer leads into doc.sections, so adding a section may invalidate it. The index holds
// positions instead, which stay right as the vector grows.
const IniSection* FindSection(const IniDocument& doc, TextView section) {
  if (!Findable(section)) return nullptr;
  auto it = doc.firstByName.find(section);
  return it == doc.firstByName.end() ? nullptr : &doc.sections[it->second];
}

namespace {

void NoteRead(const IniDocument& doc, TextView section, TextView key) {
  if (doc.readLog) doc.readLog->emplace_back(section, key);
}

const IniEntry* FindInSection(const IniSection& s, TextView key) {
  if (!Findable(key)) return nullptr;
  auto it = s.firstByKey.find(key);
  return it == s.firstByKey.end() ? nullptr : &s.entries[it->second];
}

// prefix + key when the prefix is not empty and the section holds that key,
// else key itself: one section lookup for both tries.
const IniEntry* FindLocalized(const IniDocument& doc, TextView section, TextView key, TextView prefix) {
  // Both names are logged before any lookup, so the log does not depend on what the document
  // holds: prefix rus_ and key Access give rus_Access, then Access.
  if (!prefix.empty()) NoteRead(doc, section, Text(prefix) + Text(key));
  NoteRead(doc, section, key);
  const IniSection* s = FindSection(doc, section);
  if (!s) return nullptr;
  if (!prefix.empty()) {
    if (const IniEntry* e = FindInSection(*s, Text(prefix) + Text(key))) return e;
  }
  return FindInSection(*s, key);
}

}  // namespace

const IniEntry* FindEntry(const IniDocument& doc, TextView section, TextView key) {
  NoteRead(doc, section, key);
  const IniSection* s = FindSection(doc, section);
  return s ? FindInSection(*s, key) : nullptr;
}

TextView Unquote(TextView value) {
  // The length test is needed because a lone quote matches itself at both ends, and size minus 2
  // would wrap around.
  if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front())
    return value.substr(1, value.size() - 2);
  return value;
}

bool IniValueExists(const IniDocument& doc, TextView section, TextView key) {
  return FindEntry(doc, section, key) != nullptr;
}

namespace {

Text ReadString(const IniEntry* e, TextView fallback) { return Text(e ? Unquote(e->value) : fallback); }

int32_t ReadInteger(const IniEntry* e, int32_t fallback) {
  int32_t value;
  return e && ParseIniInteger(Unquote(e->value), value) ? value : fallback;
}

}  // namespace

std::vector<std::pair<Text, Text>> IniReadSection(const IniDocument& doc, TextView section) {
  std::vector<std::pair<Text, Text>> out;
  NoteRead(doc, section, u"*");
  const IniSection* s = FindSection(doc, section);
  if (!s) return out;
  for (size_t i = 0; i < s->entries.size(); ++i) {
    const IniEntry& e = s->entries[i];
    if (e.comment || !Findable(e.key)) continue;
    auto first = s->firstByKey.find(e.key);
    // With Key at 0 and KEY at 1, the index says 0 for both spellings, so entry 1 is skipped.
    if (first == s->firstByKey.end() || first->second != i) continue;  // a later duplicate
    out.emplace_back(e.key, Text(Unquote(e.value)));
  }
  return out;
}

Text IniReadString(const IniDocument& doc, TextView section, TextView key, TextView fallback) {
  return ReadString(FindEntry(doc, section, key), fallback);
}

int32_t IniReadInteger(const IniDocument& doc, TextView section, TextView key, int32_t fallback) {
  return ReadInteger(FindEntry(doc, section, key), fallback);
}

bool IniReadBool(const IniDocument& doc, TextView section, TextView key, bool fallback) {
  const IniEntry* e = FindEntry(doc, section, key);
  if (!e) return fallback;
  TextView v = Unquote(e->value);
  // Quotes are already gone, so '1' is true and a pair of quotes with nothing inside counts as
  // empty. 10 also reads as true.
  return v.empty() ? fallback : v.front() == u'1';
}

Text IniReadLocalizedString(const IniDocument& doc, TextView section, TextView key, TextView prefix,
                            TextView fallback) {
  return ReadString(FindLocalized(doc, section, key, prefix), fallback);
}

int32_t IniReadLocalizedInteger(const IniDocument& doc, TextView section, TextView key, TextView prefix,
                                int32_t fallback) {
  return ReadInteger(FindLocalized(doc, section, key, prefix), fallback);
}

bool ParseIniInteger(TextView s, int32_t& out) {
  size_t i = 0, n = s.size();
  while (i < n && (s[i] == u' ' || s[i] == u'\t')) ++i;
  bool negative = false;
  // The sign comes before the base mark: -$10 is negative, base 16, magnitude 16, so -16. A second
  // sign is left for the digit loop, which rejects it.
  if (i < n && (s[i] == u'+' || s[i] == u'-')) negative = s[i++] == u'-';
  int base = 10;
  if (i < n && (s[i] == u'$' || s[i] == u'x' || s[i] == u'X')) {
    base = 16;
    ++i;
  } else if (i + 1 < n && s[i] == u'0' && (s[i + 1] == u'x' || s[i + 1] == u'X')) {
    base = 16;
    i += 2;
  } else if (i < n && s[i] == u'&') {
    base = 8;
    ++i;
  } else if (i < n && s[i] == u'%') {
    base = 2;
    ++i;
  }
  if (i == n) return false;
  constexpr uint64_t kLimit = uint64_t(1) << 31;  // magnitude of INT32_MIN
  uint64_t magnitude = 0;
  for (; i < n; ++i) {
    int d = DigitValue(s[i]);
    if (d >= base) return false;
    // magnitude is at most 2^31 before this step, so even in base 16 the new value stays near
    // 2^35, well inside 64 bits.
    magnitude = magnitude * base + d;
    if (magnitude > kLimit) return false;  // stops before the product can overflow
  }
  if (!negative && magnitude == kLimit) return false;
  // Negating in 64 bits lets 2147483648 become INT32_MIN; as an int32_t the positive value would
  // not fit.
  out = negative ? int32_t(-int64_t(magnitude)) : int32_t(magnitude);
  return true;
}

// The value is stored as given, without adding quotes, so outer blanks survive a later parse only
// if the caller supplies the quotes. A name that is empty or starts with a semicolon is not looked
// up and is appended on each call.
void IniSetValue(IniDocument& doc, TextView section, TextView key, TextView value) {
  size_t index;
  auto it = Findable(section) ? doc.firstByName.find(section) : doc.firstByName.end();
  index = it != doc.firstByName.end() ? it->second : AddSection(doc, Text(section));
  IniSection& s = doc.sections[index];
  auto kit = Findable(key) ? s.firstByKey.find(key) : s.firstByKey.end();
  if (kit != s.firstByKey.end()) {
    s.entries[kit->second].value = Text(value);
    return;
  }
  IniEntry entry;
  entry.key = Text(key);
  entry.value = Text(value);
  AddEntry(s, std::move(entry));
}

}  // namespace config
