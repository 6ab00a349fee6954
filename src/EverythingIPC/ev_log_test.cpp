/*
 * Checks the log's line format and file path directly, and its switching, line limit and lock
 * behaviour through the fake service. In the fixture tests nothing reaches a disk: the fake's
 * append function records each line and path, and Messages() cuts off the time and process fields
 * before comparing. The fake's record outlives a module end, while the line count starts anew with
 * the module.
 */
#include "EverythingIPC/ev_log.h"

#include <gtest/gtest.h>

#include <thread>

#include "EverythingIPC/ev_fake_service.h"
#include "KalimoProcs/calendar.h"

namespace everything {
namespace {

using testing::Fake;
using testing::FakeServiceTest;
using testing::Messages;

TEST(LogLine, TimePidTidMessageCrLf) {
  calendar::CivilTime t;
  t.year = 2024, t.month = 5, t.day = 6, t.hour = 7, t.minute = 8, t.second = 9, t.millisecond = 123;
  daystamp::DayStamp when = 0;
  ASSERT_TRUE(calendar::Compose(t, when));
  EXPECT_EQ(FormatLogLine(when, 4242, 5120, "EvFolderSize: request=C:\\data\\x"),
            "2024-05-06 07:08:09.123 pid=4242 tid=5120 EvFolderSize: request=C:\\data\\x\r\n");
}

TEST(LogLine, FileInTempWithOneSeparator) {
  struct Case {
    const char16_t* temp;
    const char16_t* path;
  } cases[] = {
      {u"C:\\Temp", u"C:\\Temp\\Kalimo-Everything.log"},
      {u"C:\\Temp\\", u"C:\\Temp\\Kalimo-Everything.log"},
      {u"", u"\\Kalimo-Everything.log"},  // TEMP not set: the root of the current drive
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(text::ToUtf8(c.temp));
    EXPECT_EQ(LogFilePath(c.temp), c.path);
  }
  // Ten significant digits, so six zeros are put in front.
  EXPECT_EQ(Hex16(0xABCDEF0123), "000000ABCDEF0123");
}

using LogTest = FakeServiceTest;

// The expected first message comes from EvSetDebugLog itself, so one kept message makes two lines
// and two recorded paths.
TEST_F(LogTest, WritesOnlyWhileSwitchedOn) {
  EvLog("dropped: switched off");
  EvSetDebugLog(true);
  EvLog("kept");
  EvSetDebugLog(false);
  EvLog("dropped again");
  EXPECT_EQ(Messages(), (std::vector<std::string>{"logging enabled; class=EVERYTHING_TASKBAR_NOTIFICATION hwnd=0x0000000000001234", "kept"}));
  EXPECT_EQ(Fake().logPaths, (std::vector<text::Text>(2, u"C:\\Temp\\Kalimo-Everything.log")));

  EvEndModule();
  EvSetDebugLog(true);
  EvLog("dropped: module ended");
  EXPECT_FALSE(EvLogEnabled());
  // Still the two lines from before the module ended: the switch alone does not enable logging.
  EXPECT_EQ(Fake().lines.size(), 2u);
}

// With no instance name, a window whose class has a suffix is found and named; with one, only the
// class built from that name counts, so the same window gives handle 0.
TEST_F(LogTest, SwitchingOnNamesTheServiceClassAndWindow) {
  const text::Text test = text::Text(kServiceClass) + u"_(1.5a)";
  struct Case {
    const char* name;
    std::map<text::Text, uint64_t> windows;
    const char16_t* instance;
    const char* line;
  } cases[] = {
      {"absent", {}, u"", "logging enabled; class=EVERYTHING_TASKBAR_NOTIFICATION hwnd=0x0000000000000000"},
      {"test release", {{test, 0xBEEF}}, u"",
       "logging enabled; class=EVERYTHING_TASKBAR_NOTIFICATION_(1.5a) hwnd=0x000000000000BEEF"},
      {"named instance", {{test, 0xBEEF}}, u"x",
       "logging enabled; class=EVERYTHING_TASKBAR_NOTIFICATION_(x) hwnd=0x0000000000000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fake().windows = c.windows;
    // Must come before the switch is turned on, since the announcement looks the service up by the
    // configured instance.
    Configure(300, 30000, c.instance);
    Fake().lines.clear();
    EvSetDebugLog(true);  // every load with the setting on says it again
    EXPECT_EQ(Messages(), std::vector<std::string>{c.line});
  }
}

TEST_F(LogTest, FiveHundredLinesPerModuleStart) {
  LogOn();  // its own line counts too
  for (int i = 0; i < 600; ++i) EvLog("line");
  // The announcement took one of the 500 places and LogOn() then cleared it from the record,
  // leaving 499 of the 600.
  EXPECT_EQ(Fake().lines.size(), 499u);
  EvSetDebugLog(false);
  EvSetDebugLog(true);
  EvLog("still capped");
  // Switching off and on does not reset the count, so neither the new announcement nor the message
  // is written.
  EXPECT_EQ(Fake().lines.size(), 499u);

  EvEndModule();
  EvStartModule();
  EvSetDebugLog(true);
  EvLog("after a new start");
  EXPECT_EQ(Messages().back(), "after a new start");
}

TEST_F(LogTest, ALineThatWouldWaitForAnotherWriterIsDropped) {
  LogOn();
  testing::Gate writing, done;
  // The fake calls this before it records the line, so the record is still empty for the first
  // writer, which stops here holding the log lock.
  Fake().duringAppend = [&] {
    if (Fake().lines.empty()) {
      writing.Open();
      done.Wait();
    }
  };
  std::jthread other([] { EvLog("first writer"); });
  // Without this wait the main thread could take the lock first and its line would be the one
  // written.
  writing.Wait();
  EvLog("second writer");  // the first holds the log lock: dropped, not waited for
  done.Open();
  other.join();
  EXPECT_EQ(Messages(), std::vector<std::string>{"first writer"});
}

}  // namespace
}  // namespace everything
