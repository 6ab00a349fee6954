// Printing a panel: an aligned plain-text table for people, JSON for tests.
#include <windows.h>

#include <algorithm>
#include <cstdio>

#include "host.h"

namespace hostsim {

// Converts in two passes, the first only measuring. Empty input must return early, as
// WideCharToMultiByte treats a length of 0 as an error. Since the length is given, no terminating
// NUL is counted or written.
std::string ToUtf8(const std::wstring& s) {
  if (s.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, s.data(), int(s.size()), nullptr, 0, nullptr, nullptr);
  std::string out(size_t(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, s.data(), int(s.size()), out.data(), n, nullptr, nullptr);
  return out;
}

// The counterpart of ToUtf8, with the same two passes and the same early return for empty input.
std::wstring FromUtf8(const std::string& s) {
  if (s.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), nullptr, 0);
  std::wstring out(size_t(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), out.data(), n);
  return out;
}

namespace {

// Results whose text stands for itself in the table; AnswerText puts the number in front of the
// others.
bool HasText(int result) {
  using namespace plugin;
  return result == kResultWideString || result == kResultString || result == kResultChoice || result == kResultFloat;
}

// Codes without a text of their own show as <code>; a text that came with
// such a code (an on-demand or delayed answer) follows it.
std::wstring AnswerText(int result, const std::wstring& text) {
  // With result -4, an empty text shows as "<-4>" and the text "x" as "<-4> x", so a provisional
  // answer cannot be mistaken for a final one.
  if (HasText(result)) return text;
  std::wstring code = L"<" + std::to_wstring(result) + L">";
  return text.empty() ? code : code + L" " + text;
}

std::wstring CellText(const Cell& c, bool withFirst) {
  std::wstring last = AnswerText(c.result, c.text);
  // A cell that was not asked again has just one answer, so no arrow is shown even when first
  // answers are wanted.
  if (!withFirst || c.reasks == 0) return last;
  return AnswerText(c.firstResult, c.firstText) + L" -> " + last;
}

std::string JsonString(const std::wstring& s) {
  std::string u = ToUtf8(s), out = "\"";
  // Works on UTF-8 bytes. They must be unsigned here: as signed values, bytes from 0x80 up would
  // be negative, fall below 0x20 and be escaped one by one instead of passing through.
  for (unsigned char ch : u) {
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += char(ch);
    } else if (ch < 0x20) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", ch);
      out += esc;
    } else {
      out += char(ch);
    }
  }
  return out + "\"";
}

// The detour through UTF-16 lets narrow and wide strings share one escaping routine.
std::string JsonString(const std::string& s) { return JsonString(FromUtf8(s)); }

}  // namespace

// Builds all cells as text first, because the column widths are known only after the last row.
std::string FormatPanelText(const Panel& panel, bool withFirst) {
  std::vector<std::vector<std::wstring>> table;
  std::vector<std::wstring> header{L"Name"};
  for (const auto& c : panel.columns) header.push_back(FromUtf8(c.name));
  table.push_back(header);
  for (const auto& r : panel.rows) {
    std::vector<std::wstring> line{r.folder ? L"[" + r.name + L"]" : r.name};
    for (const auto& c : r.cells) line.push_back(CellText(c, withFirst));
    table.push_back(line);
  }
  // Sized by the header, so a row must not have more cells than the panel has columns. Widths
  // count UTF-16 units, including the brackets around folder names.
  std::vector<size_t> width(header.size(), 0);
  for (const auto& line : table)
    for (size_t i = 0; i < line.size(); ++i) width[i] = std::max(width[i], line[i].size());
  std::wstring out = L"Panel: " + panel.folder + L"\r\n";
  for (size_t l = 0; l < table.size(); ++l) {
    for (size_t i = 0; i < table[l].size(); ++i) {
      std::wstring cell = table[l][i];
      // The last cell is not padded, so lines do not end in blanks.
      if (i + 1 < table[l].size()) cell.resize(width[i], L' ');
      out += cell;
      if (i + 1 < table[l].size()) out += L" | ";
    }
    out += L"\r\n";
    // The rule's "-+-" is as wide as " | ", so the plus signs stand under the bars: "Name | Age"
    // gets "-----+----".
    if (l == 0) {
      for (size_t i = 0; i < width.size(); ++i) {
        out += std::wstring(width[i], L'-');
        if (i + 1 < width.size()) out += L"-+-";
      }
      out += L"\r\n";
    }
  }
  return ToUtf8(out);
}

// Everything goes on one line with a single newline at its end, so a reader can take one panel per
// line. First and final answers are both written, whether or not they differ.
std::string FormatPanelJson(const Panel& panel) {
  std::string out = "{\"folder\":" + JsonString(panel.folder) + ",\"sortField\":" + std::to_string(panel.sortField) +
                    ",\"sortOrder\":" + std::to_string(panel.sortOrder) + ",\"columns\":[";
  for (size_t i = 0; i < panel.columns.size(); ++i) {
    const auto& c = panel.columns[i];
    if (i) out += ",";
    out += "{\"field\":" + std::to_string(c.field) + ",\"name\":" + JsonString(c.name) +
           ",\"units\":" + JsonString(c.units) + ",\"type\":" + std::to_string(c.type) +
           ",\"flags\":" + std::to_string(c.substitution) + "}";
  }
  out += "],\"rows\":[";
  for (size_t r = 0; r < panel.rows.size(); ++r) {
    const auto& row = panel.rows[r];
    if (r) out += ",";
    out += "{\"name\":" + JsonString(row.name) + ",\"folder\":" + (row.folder ? "true" : "false") + ",\"cells\":[";
    for (size_t c = 0; c < row.cells.size(); ++c) {
      const auto& cell = row.cells[c];
      if (c) out += ",";
      // Cells carry no field number of their own: the cell at index c belongs to column c, so both
      // lists must keep the same order.
      out += "{\"field\":" + std::to_string(panel.columns[c].field) +
             ",\"first\":" + std::to_string(cell.firstResult) + ",\"firstText\":" + JsonString(cell.firstText) +
             ",\"result\":" + std::to_string(cell.result) + ",\"text\":" + JsonString(cell.text) + "}";
    }
    out += "]}";
  }
  return out + "]}\n";
}

}  // namespace hostsim
