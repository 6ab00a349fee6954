/*
 * Judges whether one reply of the plugin could be right under at least one of the settings in use.
 * TextsOf turns a settings snapshot into the strings and digit shapes that its answers may
 * contain. CheckAnswer then takes a reply through checks that build on each other: the result
 * code, the bounds of the buffer, and the content according to the kind of field. It returns an
 * empty string for a fitting reply, otherwise a description of the first mismatch. ReplyText reads
 * the text out of the same buffer layout without judging it.
 */
#include "answer_rules.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "KalimoProcs/ansi_codepage.h"
#include "KalimoProcs/calendar.h"
#include "KalimoProcs/date_pattern.h"
#include "plugin/host_interface.h"

namespace soak {

using namespace plugin;  // the host interface's numbers
using text::Text;
using text::TextView;

namespace {

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Makes dates comparable by form alone: "2019.11.22" becomes "9999.99.99", as does any other date
// written that way.
Text DigitShape(TextView s) {
  Text out(s);
  for (auto& c : out)
    if (IsDigit(c)) c = u'9';
  return out;
}

bool OneOf(TextView s, const std::vector<Text>& list) {
  for (const auto& t : list)
    if (s == t) return true;
  return false;
}

std::string Describe(const Asked& a, int rc) {
  return "field " + std::to_string(a.field) + (a.delayAccepted ? " flag 1" : " flag 0") +
         (a.mainThread ? " main thread" : " background") + " rc " + std::to_string(rc);
}

// An empty range counts as matching, so a buffer of length 0 passes as untouched.
bool AllBytes(const uint8_t* p, size_t n, uint8_t value) {
  for (size_t i = 0; i < n; ++i)
    if (p[i] != value) return false;
  return true;
}

// The UTF-16 text at `offset`: false when no NUL ends it within `units`.
bool WideTextAt(const Reply& r, size_t offset, size_t units, Text& out) {
  out.clear();
  for (size_t i = 0; i < units; ++i) {
    char16_t c;
    // Copied with memcpy because the offset need not be aligned for char16_t. The caller must make
    // sure that offset + 2 * units stays inside the buffer.
    std::memcpy(&c, r.bytes + offset + 2 * i, 2);
    if (c == 0) return true;
    out.push_back(c);
  }
  return false;
}

// The same reading for 8-bit text. On false, `out` holds the bytes read so far, so the return
// value must be tested.
bool Narrow(const Reply& r, size_t offset, size_t bytes, std::string& out) {
  out.clear();
  for (size_t i = 0; i < bytes; ++i) {
    const char c = char(r.bytes[offset + i]);
    if (c == 0) return true;
    out.push_back(c);
  }
  return false;
}

// No control characters and no half of a surrogate pair.
bool WellFormed(TextView s) {
  for (size_t i = 0; i < s.size(); ++i) {
    const char16_t c = s[i];
    if (c < 0x20) return false;
    if (text::IsHighSurrogate(c)) {
      // A high surrogate must be followed by its low half; the pair is then skipped as one. A text
      // cut off in the middle of a pair fails here.
      if (i + 1 >= s.size() || !text::IsLowSurrogate(s[i + 1])) return false;
      ++i;
    } else if (text::IsLowSurrogate(c)) {
      return false;
    }
  }
  return true;
}

// A status marker placed as the variant places it, and what it leaves.
bool StripMarker(TextView s, TextView marker, bool atEnd, TextView& rest) {
  // An empty marker would match every text and remove nothing. `rest` is set only when the result
  // is true.
  if (marker.empty()) return false;
  if (atEnd ? text::EndsWith(s, marker) : text::StartsWith(s, marker)) {
    rest = atEnd ? s.substr(0, s.size() - marker.size()) : s.substr(marker.size());
    return true;
  }
  return false;
}

// The text with no marker or one of `markers`, the rest checked by `fits`.
template <typename Fits>
bool WithOptionalMarker(TextView s, const std::vector<Text>& markers, bool atEnd, Fits fits) {
  // A marker that matches is not enough, since one may be the beginning of another. With markers
  // "a" and "ab", the text "ab5d" first leaves "b5d", which does not fit, and then "5d", which
  // may.
  if (fits(s)) return true;
  for (const auto& m : markers) {
    TextView rest;
    if (StripMarker(s, m, atEnd, rest) && fits(rest)) return true;
  }
  return false;
}

// "yyyy.mm.dd hh:nn:ss" of the age sort key.
constexpr char16_t kSortDateShape[] = u"9999.99.99 99:99:99";

// An empty string passes, so a key may consist of nothing but "_" and the name.
bool DigitsAndBlanks(TextView s) {
  for (char16_t c : s)
    if (!IsDigit(c) && c != u' ') return false;
  return true;
}

// Sort names of an item whose kind the host's listing may no longer tell:
// the whole name (a folder) or the name without its extension (a file).
std::vector<Text> SortNames(TextView name, bool underscoreRiseHack) {
  // "a.b.txt" gives "a.b.txt" and "a.b". A dot in first place does not start an extension, so
  // ".profile" gives only itself.
  std::vector<Text> out{Text(name)};
  const size_t dot = name.rfind(u'.');
  if (dot != TextView::npos && dot > 0) out.emplace_back(name.substr(0, dot));
  // Changes a leading underscore in both candidates, as the keys have it when this setting is on.
  if (underscoreRiseHack)
    for (auto& n : out)
      if (!n.empty() && n[0] == u'_') n[0] = u'-';
  return out;
}

// Levels and group numbers, then "_" and the item's own sort name: a key
// with another item's name was mixed up somewhere.
bool KeyWithName(TextView s, TextView name, bool hasName, bool underscoreRiseHack) {
  if (!hasName) return DigitsAndBlanks(s);
  for (const auto& n : SortNames(name, underscoreRiseHack)) {
    const Text tail = u"_" + n;
    // For the item "report.txt" the key "01 02_report" ends with the tail "_report", and "01 02"
    // before it is digits and blanks, so it fits.
    if (text::EndsWith(s, tail) && DigitsAndBlanks(s.substr(0, s.size() - tail.size()))) return true;
  }
  return false;
}

bool TypeTextFits(TextView s, const VariantTexts& v) {
  // Empty is right for an item with no attributes to show; the two grouped strings replace the
  // letters altogether.
  if (s.empty() || s == v.groupedRaised || s == v.groupedLowered) return true;
  // r, a (when shown), h, s in that order, each letter or the placeholder.
  const Text letters = v.showArchive ? u"rahs" : u"rhs";
  const TextView none = v.noAttributeChar;
  // With the archive letter shown and "-" as placeholder, "r--s" is read as r, placeholder for a,
  // placeholder for h, s. The letters must come in this order, and each place must be filled when
  // a placeholder is set.
  size_t at = 0;
  bool any = false;
  for (char16_t letter : letters) {
    if (at < s.size() && s[at] == letter) {
      any = true;
      ++at;
    } else if (!none.empty() && s.substr(at, none.size()) == none) {
      at += none.size();
    } else {
      return false;
    }
  }
  // Placeholders alone, as in "----", do not fit: at least one letter must be there, and nothing
  // may follow the last place.
  return any && at == s.size();
}

bool TextFits(const Asked& a, int rc, TextView s, const VariantTexts& v) {
  switch (a.field) {
    case kFieldAge:
      return AgeTextFits(s, v) || (rc == kResultDelayed && s.empty());
    case kFieldAgeUpdateDirs: {
      // While the answer is still delayed, the text is empty or an age with the "calculating"
      // marker; an age without that marker is not accepted.
      if (rc == kResultDelayed) {
        TextView rest;
        return s.empty() || (StripMarker(s, v.calculating, v.markersAtEnd, rest) && AgeTextFits(rest, v));
      }
      return WithOptionalMarker(s, v.markers, v.markersAtEnd, [&](TextView t) { return AgeTextFits(t, v); });
    }
    case kFieldUpdateDirsOnly:
      // This field has no age, so the marker is the whole text.
      if (rc == kResultDelayed) return s == v.calculating;
      return s.empty() || OneOf(s, v.markers);
    case kFieldAgeSort: {
      const TextView shape = kSortDateShape;
      // The key is cut from the right, as the date has a fixed 19 characters: "12 2019.11.22
      // 13:44:55" leaves "12 ". Requiring a longer text than the date alone keeps `key` from being
      // empty, which key.back() depends on.
      if (s.size() > shape.size()) {
        const TextView date = s.substr(s.size() - shape.size());
        const TextView key = s.substr(0, s.size() - shape.size());
        if (DigitShape(date) == shape && key.back() == u' ' && DigitsAndBlanks(key)) return true;
      }
      // A folder's key without its date.
      return !v.folderAgeKeyDated && KeyWithName(s, a.name, v.folderAgeKeyHasName, v.underscoreRiseHack);
    }
    case kFieldType:
      return TypeTextFits(s, v);
    case kFieldTypeSort:
      return KeyWithName(s, a.name, v.typeKeyHasName, v.underscoreRiseHack);
    case kFieldGroupName:
      return OneOf(s, v.groupNames);
    // Size and lock fields do not come this way; CheckAnswer deals with them before it asks for a
    // text match.
    default:
      return false;
  }
}

// The number of a size text: digits, thousands separators and one decimal
// separator; false for anything else.
bool ParseNumber(TextView s, const patterns::FormatSettings& fs, double& out) {
  // Rebuilds the number with "." for strtod. With a blank for thousands and a comma for decimals,
  // "1 234,5" becomes "1234.5". Thousands separators are dropped wherever they stand before the
  // decimal separator, but are refused after it.
  std::string plain;
  bool decimal = false;
  for (char16_t c : s) {
    if (IsDigit(c)) {
      plain.push_back(char(c));
    } else if (c == fs.ThousandSeparator && !decimal) {
      continue;
    } else if (c == fs.DecimalSeparator && !decimal && !plain.empty()) {
      plain.push_back('.');
      decimal = true;
    } else {
      return false;
    }
  }
  // Refuses a text without digits and one that ends in the decimal separator, such as "12,".
  if (plain.empty() || plain.back() == '.') return false;
  out = std::strtod(plain.c_str(), nullptr);
  return true;
}

}  // namespace

// Looks only at the request and the code, not at the text. A delayed answer is allowed just where
// the caller accepted delays.
bool CodeAllowed(const Asked& a, int rc) {
  const bool delay = a.delayAccepted;
  switch (a.field) {
    case kFieldAge:
      return rc == kResultWideString || rc == kResultFieldEmpty || (delay && rc == kResultDelayed);
    case kFieldAgeUpdateDirs:
    case kFieldUpdateDirsOnly:
      if (rc == kResultWideString || rc == kResultFieldEmpty) return true;
      // With delays accepted, both putting-off codes are fine on any thread.
      if (delay) return rc == kResultDelayed || rc == kResultOnDemand;
      // The host sorting by the column from its main thread is never put off.
      return !a.mainThread && rc == kResultOnDemand;
    case kFieldAgeSort:
    case kFieldType:
    case kFieldTypeSort:
    case kFieldGroupName:
      return rc == kResultWideString || rc == kResultFieldEmpty;
    case kFieldESize:
    case kFieldESizeDirect:
      return rc == kResultFloat || rc == kResultFieldEmpty || (delay && rc == kResultDelayed);
    case kFieldLocked:
      return rc == kResultChoice || rc == kResultFieldEmpty || (delay && rc == kResultDelayed);
    default:
      return false;
  }
}

VariantTexts TextsOf(const config::Snapshot& snapshot, const patterns::FormatSettings& fs) {
  const config::Settings& s = snapshot.settings;
  VariantTexts v;
  const config::ProcessDirectoriesSection& d = s.dirs;
  v.calculating = d.UptodateStatusCalculating;
  v.markersAtEnd = d.UptodateStatusAddToEndOfLine;
  // Empty markers are left out, as they say nothing about a text.
  for (const Text& m : {d.UptodateStatusDateChangedYng, d.UptodateStatusDateChangedOld, d.UptodateStatusDirLocked,
                        d.UptodateStatusNoChanges, d.UptodateStatusNoChangesOnDemand,
                        d.UptodateStatusExcludedOnDemand})
    if (!m.empty()) v.markers.push_back(m);
  // The blank lies between marker and age, so it changes sides with the placement.
  v.markers.push_back(v.markersAtEnd ? u" err." : u"err. ");
  v.noDate = s.age.StrNoDateTime;
  v.fill = s.age.AgeLeadingChar;
  // A sample date of two-digit parts: every numeric pattern keeps its shape.
  daystamp::DayStamp sample = 0;
  calendar::Compose({2019, 11, 22, 13, 44, 55, 666}, sample);
  for (const auto& mode : s.modes) {
    for (const auto& unit : mode.suffixes)
      for (const auto& form : unit.forms) v.suffixes.push_back(form);
    const patterns::DateFormatResult date = patterns::FormatDateTime(mode.FullDateTimeFormat, sample, fs);
    // The suffix is shaped together with the date, because AgeTextFits shapes the whole answer
    // before comparing; digits in a suffix would otherwise not match. A pattern that cannot be
    // formatted adds no shape.
    if (date.ok) v.dateShapes.push_back(DigitShape(date.text + mode.SuffixFull));
  }
  v.noAttributeChar = s.typeField.NoAttributeChar;
  v.showArchive = !s.typeField.DontShowAttrArchive;
  v.groupedRaised = s.typeField.GroupedStrRaised;
  v.groupedLowered = s.typeField.GroupedStrLowered;
  for (const auto* list : {&snapshot.groups.fileGroupNames, &snapshot.groups.folderGroupNames})
    for (const auto& [number, name] : list->entries) v.groupNames.push_back(name);
  // Converted to 8-bit here, since lock answers arrive as bytes and are compared without
  // converting them back.
  for (const Text& t : {s.locked.Access, s.locked.Locked, s.locked.NotFound}) v.lockTexts.push_back(ansi::FromText(t));
  v.underscoreRiseHack = s.typeSort.UnderscoreRiseHack;
  v.typeKeyHasName = s.typeSort.TypeField_AddFileNameForSort;
  v.folderAgeKeyDated = s.ageSort.AgeField_SortDirsByTime;
  v.folderAgeKeyHasName = s.ageSort.AgeField_AddFileNameForSort;
  return v;
}

bool AgeTextFits(TextView s, const VariantTexts& v) {
  // The fixed "no date" text and complete dates are settled first; what is left must be a number
  // with a unit.
  if (s == v.noDate || OneOf(DigitShape(s), v.dateShapes)) return true;
  // Takes off an optional "+", then the fill characters, then the digits; the remainder must be a
  // known suffix. With a blank as fill and the suffix "d", "+  5d" leaves "5d" and then "d". An
  // empty fill must be ruled out, as removing nothing would loop forever.
  TextView rest = s;
  if (!rest.empty() && rest[0] == u'+') rest.remove_prefix(1);
  // A digit as fill character is part of the number.
  if (!v.fill.empty() && !IsDigit(v.fill[0]))
    while (text::StartsWith(rest, v.fill)) rest.remove_prefix(v.fill.size());
  size_t digits = 0;
  while (digits < rest.size() && IsDigit(rest[digits])) ++digits;
  // At least one digit is needed, so a bare suffix does not pass. This is also why a digit used as
  // fill is not stripped: with "0" as fill, "00d" would have no digits left.
  return digits > 0 && OneOf(rest.substr(digits), v.suffixes);
}

// Allows for the rounding of the shown text. For units other than 4, `value` is compared as it is,
// so it must already be in the shown unit; for unit 4 it is in bytes.
bool SizeTextFits(double value, int unit, TextView s, const patterns::FormatSettings& fs) {
  if (unit == 4) {
    static const char16_t* const kSuffixes[] = {u" B", u" kB", u" MB", u" GB", u" TB", u" PB", u" EB"};
    // The blank in each suffix keeps " B" from matching the end of "1.5 kB". For that text `steps`
    // is 1 and 1.5 * 1024 gives 1536 bytes, compared with a tolerance of 0.0005 times the value.
    for (int steps = 0; steps < 7; ++steps) {
      const TextView suffix = kSuffixes[steps];
      double shown = 0;
      if (!text::EndsWith(s, suffix) || !ParseNumber(s.substr(0, s.size() - suffix.size()), fs, shown)) continue;
      const double bytes = shown * std::pow(1024.0, steps);
      // Four significant digits at most: within half a unit of the fourth.
      return steps == 0 ? std::fabs(bytes - std::round(value)) < 0.5
                        : std::fabs(bytes - value) <= 5e-4 * std::max(value, 1.0);
    }
    return false;
  }
  // The last term of the tolerance grows with the value, to cover the limited precision of a
  // double for very large numbers.
  double shown = 0;
  if (!ParseNumber(s, fs, shown)) return false;
  // Whole bytes for unit 0, three decimals for the others.
  return std::fabs(shown - value) <= (unit == 0 ? 0.5 : 0.0005) + 1e-9 * value;
}

// Gives an empty text where the reply carries none, for instance a lock answer that is not a
// choice. A wide text without its NUL comes back as far as the buffer goes, so this is no
// substitute for CheckAnswer.
Text ReplyText(const Asked& a, const Reply& r) {
  Text out;
  const size_t length = size_t(r.length > 0 ? r.length : 0);
  if (a.field == kFieldLocked) {
    std::string narrow;
    if (r.rc == kResultChoice && Narrow(r, 0, length, narrow)) out = ansi::ToText(narrow);
  } else if (a.field == kFieldESize || a.field == kFieldESizeDirect) {
    // The text follows the 8-byte double, so it exists only in a buffer longer than 8 bytes.
    if (r.rc == kResultFloat && length > 8) WideTextAt(r, 8, (length - 8) / 2, out);
  } else if (r.rc != kResultFieldEmpty || length >= 2) {
    WideTextAt(r, 0, length / 2, out);
  }
  return out;
}

std::string CheckAnswer(const Asked& a, const Reply& r, std::span<const VariantTexts> variants,
                        const patterns::FormatSettings& fs) {
  const std::string what = Describe(a, r.rc);
  // Comes first, because the code decides how the buffer is to be read below.
  if (!CodeAllowed(a, r.rc)) return what + ": a result code this request never gets";
  const size_t length = size_t(r.length > 0 ? r.length : 0);
  // Must precede the next check: with a length above the size, the subtraction there would wrap to
  // a huge count.
  if (length > r.size) return what + ": buffer shorter than its length";
  // Relies on the caller having filled the whole buffer with kUnwritten before the call; any other
  // byte after `length` was put there during it.
  if (!AllBytes(r.bytes + length, r.size - length, kUnwritten)) return what + ": written past the buffer's length";

  const bool sizeField = a.field == kFieldESize || a.field == kFieldESizeDirect;
  const bool untouched = AllBytes(r.bytes, length, kUnwritten);
  // Answers that leave the host's buffer as it was.
  if ((sizeField || a.field == kFieldLocked) && r.rc == kResultFieldEmpty) {
    return untouched ? "" : what + ": an empty answer wrote into the buffer";
  }
  if (a.field == kFieldLocked && r.rc == kResultDelayed) {
    return untouched ? "" : what + ": a delayed lock answer wrote into the buffer";
  }
  if (sizeField && r.rc == kResultDelayed) {
    // Two zero bytes are the NUL of an empty UTF-16 text. The buffer must have room for them, or
    // the reply is reported.
    return length >= 2 && r.bytes[0] == 0 && r.bytes[1] == 0 ? "" : what + ": a delayed size is not an empty text";
  }

  if (sizeField) {
    double value;
    // Below 8 bytes there is no room for the double, so nothing is judged; at exactly 8 there is a
    // value but no text.
    if (length < 8) return "";
    std::memcpy(&value, r.bytes, 8);
    // The value must be sound before its text is compared, since infinities or NaN would make the
    // tolerances meaningless.
    if (!std::isfinite(value) || value < 0) return what + ": size value " + std::to_string(value);
    if (length <= 8) return "";
    Text shown;
    if (!WideTextAt(r, 8, (length - 8) / 2, shown)) return what + ": size text without its end";
    if (!SizeTextFits(value, a.unit, shown, fs))
      return what + ": size " + std::to_string(value) + " unit " + std::to_string(a.unit) + " shown as \"" +
             text::ToUtf8(shown) + "\"";
    return "";
  }

  if (a.field == kFieldLocked) {
    std::string choice;
    if (!Narrow(r, 0, length, choice)) return what + ": lock text without its end";
    // One equal text in any variant is enough. The comparison is byte by byte, so both sides must
    // use the same code page.
    for (const auto& v : variants)
      for (const auto& t : v.lockTexts)
        if (choice == t) return "";
    return what + ": lock text \"" + choice + "\"";
  }

  Text s;
  // Halving rounds down, so an odd last byte is not read as half a character.
  if (!WideTextAt(r, 0, length / 2, s)) return what + ": text without its end within the buffer";
  const std::string shown = "\"" + text::ToUtf8(s) + "\" for " + text::ToUtf8(a.name);
  if (!WellFormed(s)) return what + ": malformed text " + shown;
  // Unlike size and lock fields, these must write a terminated empty text even when the answer is
  // empty; an untouched buffer does not pass.
  if (r.rc == kResultFieldEmpty) return s.empty() ? "" : what + ": an empty answer with text " + shown;
  // One variant has to accept the whole text: a marker from one setting with a suffix from another
  // does not pass. With no variants at all, every text is reported.
  for (const auto& v : variants)
    if (TextFits(a, r.rc, s, v)) return "";
  return what + ": text " + shown + " fits none of the settings in use";
}

}  // namespace soak
