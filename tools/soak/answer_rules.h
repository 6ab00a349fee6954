#pragma once
// What any answer of the plugin must look like, whatever order the host's two
// threads, the settings reloads and the changes of the disk took: the result
// codes a field gives for a request, the buffer written within its length
// (or left alone where the code says so), texts built from one of the
// settings files in use, and a size value that agrees with its own text.
// The soak holds every answer it gets to these rules; an answer that breaks
// one could not have come from any single-threaded order of the same calls.
// Platform-free.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "KalimoProcs/format_settings.h"
#include "KalimoProcs/text.h"
#include "config/settings_store.h"

namespace soak {

// How a request was made.
struct Asked {
  int field = 0;
  bool delayAccepted = false;  // flag 1
  bool mainThread = false;     // from the thread that owns the host's main window
  int unit = 0;                // unit index of the size fields
  text::Text name;             // last component of the path
};

// The result codes the field may give to such a request.
bool CodeAllowed(const Asked& asked, int rc);

// The texts of one settings file that answers are made of.
struct VariantTexts {
  text::Text calculating;            // UptodateStatusCalculating
  std::vector<text::Text> markers;   // every other status marker and "err.", as placed
  bool markersAtEnd = false;         // UptodateStatusAddToEndOfLine
  text::Text noDate;                 // StrNoDateTime
  text::Text fill;                   // AgeLeadingChar, empty for none
  std::vector<text::Text> suffixes;  // unit suffixes of all three modes
  std::vector<text::Text> dateShapes;  // each mode's full date text with its digits as '9'
  text::Text noAttributeChar;
  bool showArchive = false;          // DontShowAttrArchive off
  text::Text groupedRaised, groupedLowered;
  std::vector<text::Text> groupNames;  // file and folder group names
  std::vector<std::string> lockTexts;  // Access, Locked, NotFound in the ANSI code page
  bool underscoreRiseHack = true;
  bool typeKeyHasName = true;   // TypeField_AddFileNameForSort
  bool folderAgeKeyDated = true;  // AgeField_SortDirsByTime
  bool folderAgeKeyHasName = true;  // AgeField_AddFileNameForSort
};

// The texts of a loaded settings file; `fs` formats the sample dates as the
// plugin formats them.
VariantTexts TextsOf(const config::Snapshot& snapshot, const patterns::FormatSettings& fs);

// What the host's value buffer held after the request. The caller filled the
// whole buffer with kUnwritten before asking and gave the plugin `length`
// bytes of it; the rest (`size` - `length`) must stay as it was.
inline constexpr uint8_t kUnwritten = 0xCD;
struct Reply {
  int rc = 0;
  const uint8_t* bytes = nullptr;
  size_t size = 0;
  int length = 0;
};

// The text of a reply as the host reads it: UTF-16 for fields 0 to 6 and the
// size text (from byte 8), 8-bit for the lock choice; empty when none.
text::Text ReplyText(const Asked& asked, const Reply& reply);

// Empty when the answer is one the plugin gives under one of `variants`;
// otherwise what is wrong with it. `fs` holds the separators of size texts.
std::string CheckAnswer(const Asked& asked, const Reply& reply, std::span<const VariantTexts> variants,
                        const patterns::FormatSettings& fs);

// Pieces of CheckAnswer, for its tests.
bool AgeTextFits(text::TextView s, const VariantTexts& v);
bool SizeTextFits(double value, int unit, text::TextView s, const patterns::FormatSettings& fs);

}  // namespace soak
