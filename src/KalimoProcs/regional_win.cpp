/*
 * Builds a FormatSettings from a Windows locale and can install the user's as the process default.
 * Each value is fetched by LocaleValue and passed on through one of three helpers, which store it
 * as text, as a single character or as a converted date or time picture. The helpers write only
 * when there is something to store, so the defaults set at construction survive value by value.
 */
#include <windows.h>

#include <optional>

#include "KalimoProcs/date_pattern.h"
#include "KalimoProcs/regional_win.h"
#include "KalimoProcs/wide_win.h"

namespace patterns {
namespace {

// One value of the locale; nothing when the call fails or the value is empty.
std::optional<text::Text> LocaleValue(const wchar_t* locale, LCTYPE type) {
  // With no buffer the call returns the needed size in characters, or 0 on failure. No
  // LOCALE_NOUSEROVERRIDE is passed, so the user's own changes to their locale count.
  int size = GetLocaleInfoEx(locale, type, nullptr, 0);
  if (size <= 1) return std::nullopt;  // the count includes the terminating NUL
  std::wstring buf(size_t(size), L'\0');
  // The length comes from this second call, since the value may have changed after it was
  // measured; one that no longer fits fails here and gives nothing.
  int written = GetLocaleInfoEx(locale, type, buf.data(), size);
  if (written <= 1) return std::nullopt;
  return wide::FromW(buf.data(), size_t(written - 1));
}

void TakeText(const wchar_t* locale, LCTYPE type, text::Text& into) {
  if (auto v = LocaleValue(locale, type)) into = std::move(*v);
}

// The settings hold one character per separator: the first one the locale gives.
void TakeChar(const wchar_t* locale, LCTYPE type, char16_t& into) {
  // Indexing needs no length check because LocaleValue gives nothing in place of an empty text. A
  // separator such as ". " keeps just its point.
  if (auto v = LocaleValue(locale, type)) into = (*v)[0];
}

// A picture that converts to an empty pattern counts as missing too, so the default format stays.
void TakePicture(const wchar_t* locale, LCTYPE type, text::Text& into) {
  if (auto v = LocaleValue(locale, type)) {
    text::Text pattern = LocalePictureToPattern(*v);
    if (!pattern.empty()) into = std::move(pattern);
  }
}

}  // namespace

FormatSettings ReadRegionalFormatSettings(const wchar_t* locale) {
  FormatSettings fs;
  TakeChar(locale, LOCALE_SDATE, fs.DateSeparator);
  TakeChar(locale, LOCALE_STIME, fs.TimeSeparator);
  TakeChar(locale, LOCALE_SDECIMAL, fs.DecimalSeparator);
  TakeChar(locale, LOCALE_STHOUSAND, fs.ThousandSeparator);

  static constexpr LCTYPE kShortMonths[12] = {
      LOCALE_SABBREVMONTHNAME1, LOCALE_SABBREVMONTHNAME2,  LOCALE_SABBREVMONTHNAME3,  LOCALE_SABBREVMONTHNAME4,
      LOCALE_SABBREVMONTHNAME5, LOCALE_SABBREVMONTHNAME6,  LOCALE_SABBREVMONTHNAME7,  LOCALE_SABBREVMONTHNAME8,
      LOCALE_SABBREVMONTHNAME9, LOCALE_SABBREVMONTHNAME10, LOCALE_SABBREVMONTHNAME11, LOCALE_SABBREVMONTHNAME12};
  static constexpr LCTYPE kLongMonths[12] = {
      LOCALE_SMONTHNAME1, LOCALE_SMONTHNAME2, LOCALE_SMONTHNAME3,  LOCALE_SMONTHNAME4,
      LOCALE_SMONTHNAME5, LOCALE_SMONTHNAME6, LOCALE_SMONTHNAME7,  LOCALE_SMONTHNAME8,
      LOCALE_SMONTHNAME9, LOCALE_SMONTHNAME10, LOCALE_SMONTHNAME11, LOCALE_SMONTHNAME12};
  // Index 0 is January in the tables and in the settings, so months need no shift, unlike the days
  // below.
  for (size_t m = 0; m < 12; ++m) {
    TakeText(locale, kShortMonths[m], fs.ShortMonthNames[m]);
    TakeText(locale, kLongMonths[m], fs.LongMonthNames[m]);
  }

  // Windows counts days from Monday (1) to Sunday (7); the settings from Sunday (0).
  static constexpr LCTYPE kShortDays[7] = {LOCALE_SABBREVDAYNAME1, LOCALE_SABBREVDAYNAME2, LOCALE_SABBREVDAYNAME3,
                                           LOCALE_SABBREVDAYNAME4, LOCALE_SABBREVDAYNAME5, LOCALE_SABBREVDAYNAME6,
                                           LOCALE_SABBREVDAYNAME7};
  static constexpr LCTYPE kLongDays[7] = {LOCALE_SDAYNAME1, LOCALE_SDAYNAME2, LOCALE_SDAYNAME3, LOCALE_SDAYNAME4,
                                          LOCALE_SDAYNAME5, LOCALE_SDAYNAME6, LOCALE_SDAYNAME7};
  for (size_t d = 0; d < 7; ++d) {
    // The shift takes Monday from 0 to 1 and Saturday from 5 to 6, and the remainder wraps Sunday
    // from 6 to 0.
    TakeText(locale, kShortDays[d], fs.ShortDayNames[(d + 1) % 7]);
    TakeText(locale, kLongDays[d], fs.LongDayNames[(d + 1) % 7]);
  }

  TakeText(locale, LOCALE_S1159, fs.TimeAMString);
  TakeText(locale, LOCALE_S2359, fs.TimePMString);

  TakePicture(locale, LOCALE_SSHORTDATE, fs.ShortDateFormat);
  TakePicture(locale, LOCALE_SLONGDATE, fs.LongDateFormat);
  TakePicture(locale, LOCALE_SSHORTTIME, fs.ShortTimeFormat);
  TakePicture(locale, LOCALE_STIMEFORMAT, fs.LongTimeFormat);
  return fs;
}

// The settings are complete before they are handed over, so no half-filled set is installed.
void LoadRegionalFormatSettings() { SetUserFormatSettings(ReadRegionalFormatSettings(LOCALE_NAME_USER_DEFAULT)); }

}  // namespace patterns
