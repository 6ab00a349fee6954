#pragma once
// Access to the settings file: one whole read, and writes that replace the
// file in one step (new content goes to a temporary file beside it, which
// then takes the old file's place), so a crash or a full disk never leaves a
// half-written settings file. Each write reads the current file, edits it and
// keeps its encoding, byte-order mark and comments.
#include <cstdint>
#include <string>
#include <string_view>

#include "KalimoProcs/text.h"

namespace config {

enum class ReadResult { Ok, Missing, Failed };

// Files larger than this are treated as unreadable rather than exhausting memory.
inline constexpr uint64_t kMaxSettingsFileBytes = 128ull << 20;

// Missing when the file (or its folder) does not exist; Failed when it exists
// but cannot be read (locked, denied, a folder, too large).
ReadResult ReadWholeFile(text::TextView path, std::string& bytes);

// Writes bytes to a temporary file beside path and moves it over path. On any
// failure the temporary file is removed, path keeps its old content and the
// result is false.
bool ReplaceFileContents(text::TextView path, std::string_view bytes);

// Each call stands alone: read (absent = empty), edit, replace. A file that
// exists but cannot be read, or cannot be replaced (another program holds
// it), is left as it is and the write is dropped (false).
bool IniWriteString(text::TextView path, text::TextView section, text::TextView key, text::TextView value);
bool IniWriteInteger(text::TextView path, text::TextView section, text::TextView key, int32_t value);
bool IniWriteBool(text::TextView path, text::TextView section, text::TextView key, bool value);

}  // namespace config
