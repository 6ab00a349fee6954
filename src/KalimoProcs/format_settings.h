#pragma once
// Regional format settings, taken once when the library loads (regional_win.cpp
// reads them from the user's locale). Formatting code takes them as a value.
#include <array>

#include "KalimoProcs/text.h"

namespace patterns {

struct FormatSettings {
  char16_t DateSeparator = u'/';
  char16_t TimeSeparator = u':';
  char16_t DecimalSeparator = u'.';
  char16_t ThousandSeparator = u',';
  std::array<text::Text, 12> ShortMonthNames{u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun",
                                             u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};
  std::array<text::Text, 12> LongMonthNames{u"January", u"February", u"March",     u"April",
                                            u"May",     u"June",     u"July",      u"August",
                                            u"September", u"October", u"November", u"December"};
  // Index 0 = Sunday.
  std::array<text::Text, 7> ShortDayNames{u"Sun", u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat"};
  std::array<text::Text, 7> LongDayNames{u"Sunday",   u"Monday", u"Tuesday", u"Wednesday",
                                         u"Thursday", u"Friday", u"Saturday"};
  text::Text TimeAMString = u"AM";
  text::Text TimePMString = u"PM";
  text::Text ShortDateFormat = u"M/d/yyyy";
  text::Text LongDateFormat = u"dddd, MMMM d, yyyy";
  text::Text ShortTimeFormat = u"h:mm AMPM";
  text::Text LongTimeFormat = u"h:mm:ss AMPM";
};

// The settings every formatting call uses: the user's, once read at load;
// the defaults above until then.
const FormatSettings& UserFormatSettings();
void SetUserFormatSettings(const FormatSettings& settings);  // at load only

}  // namespace patterns
