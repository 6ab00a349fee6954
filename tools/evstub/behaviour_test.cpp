/*
 * Checks the option and command grammar without starting the program or making a window. Accepted
 * text is followed through parsing into a Behaviour and compared with what Describe prints, so one
 * check covers the parser, the field it fills and the description. Refused text must return false
 * and also give a reason.
 */
#include "behaviour.h"

#include <gtest/gtest.h>

namespace evstub {
namespace {

// Mixes folders, switches and valued options in no special order, to show that each option takes
// exactly its own arguments and leaves the folders alone.
TEST(EvstubBehaviour, CommandLine) {
  StubOptions o;
  std::string error;
  ASSERT_TRUE(ParseCommandLine({u"--instance", u"t1", u"C:\\a", u"--version", u"2.0.7", u"--db-not-loaded", u"--delay",
                                u"250", u"--fault", u"length-past-end=3", u"D:\\b c", u"--log", u"C:\\l.txt",
                                u"--size-offset", u"-5", u"--hang", u"40", u"--reply-inside-send", u"--dump-replies",
                                u"C:\\r"},
                               o, error))
      << error;
  EXPECT_EQ(o.roots, (std::vector<std::u16string>{u"C:\\a", u"D:\\b c"}));
  EXPECT_EQ(o.instance, u"t1");
  EXPECT_EQ(o.logPath, u"C:\\l.txt");
  EXPECT_EQ(o.hangAtStartMs, 40u);
  EXPECT_EQ(o.dumpDir, u"C:\\r");
  // The whole line is compared, so the settings not named above are held to their defaults too,
  // such as replies=1 and seed=1.
  EXPECT_EQ(Describe(o.behaviour),
            "version=2.0.7 db-not-loaded=1 no-folder-sizes=0 reply-inside-send=1 delay=250 no-reply=0 replies=1 "
            "fault=length-past-end=3 size-offset=-5 unknown-folder-sizes=0 seed=1 owner-integrity=0");
}

// Every case but the first names a folder, so that the refusal comes from the argument under test
// and not from the lack of a folder. 4294967296 is one more than 32 bits hold; 99999999999 fits 64
// bits but exceeds the 67108864 allowed for a fault.
TEST(EvstubBehaviour, BadCommandLines) {
  struct Case {
    const char* name;
    std::vector<std::u16string> args;
  } cases[] = {
      {"no folder", {u"--no-reply"}},
      {"unknown option", {u"C:\\a", u"--bogus"}},
      {"value missing at the end", {u"C:\\a", u"--delay"}},
      {"version with two parts", {u"C:\\a", u"--version", u"1.4"}},
      {"version not a number", {u"C:\\a", u"--version", u"1.x.1"}},
      {"delay beyond 32 bits", {u"C:\\a", u"--delay", u"4294967296"}},
      {"unknown fault", {u"C:\\a", u"--fault", u"melt"}},
      {"fault value not a number", {u"C:\\a", u"--fault", u"short=x"}},
      {"fault that takes no value", {u"C:\\a", u"--fault", u"count-past-end=1"}},
      {"twins take no value", {u"C:\\a", u"--fault", u"case-twins=1"}},
      {"fault too big to build", {u"C:\\a", u"--fault", u"oversize=99999999999"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // New for each case, so a reason left by the case before cannot satisfy the check for a
    // non-empty error.
    StubOptions o;
    std::string error;
    EXPECT_FALSE(ParseCommandLine(c.args, o, error));
    EXPECT_FALSE(error.empty());
  }
  StubOptions o;
  std::string error;
  // Help is the one request that succeeds without a folder.
  EXPECT_TRUE(ParseCommandLine({u"--help"}, o, error));
  EXPECT_TRUE(o.help);
}

// Has a row for each key of kKeys; a new setting needs one here as well. The space that ends most
// expected texts closes the value: "replies=2 " would not match replies=20, and "fault=short "
// shows that no number was added. owner-integrity comes last in the line and has no space after
// it.
TEST(EvstubBehaviour, CommandsSwitchEverySetting) {
  struct Case {
    const char16_t* line;
    CommandKind kind;
    const char* describedAfter;  // a part of Describe() once a Set applied; null for other commands
  } cases[] = {
      {u"reindex", CommandKind::Reindex, nullptr},
      {u"status", CommandKind::Status, nullptr},
      {u"quit\r", CommandKind::Quit, nullptr},
      {u"  ping ", CommandKind::Ping, nullptr},
      {u"version 1.3.9", CommandKind::Set, "version=1.3.9 "},
      {u"set db-not-loaded", CommandKind::Set, "db-not-loaded=1 "},
      {u"no-folder-sizes 1", CommandKind::Set, "no-folder-sizes=1 "},
      {u"reply-inside-send 1", CommandKind::Set, "reply-inside-send=1 "},
      {u"delay 500", CommandKind::Set, "delay=500 "},
      {u"no-reply", CommandKind::Set, "no-reply=1 "},
      {u"replies 2", CommandKind::Set, "replies=2 "},
      {u"fault short", CommandKind::Set, "fault=short "},
      {u"fault oversize=8388608", CommandKind::Set, "fault=oversize=8388608 "},
      {u"fault wrong-sort=3", CommandKind::Set, "fault=wrong-sort=3 "},
      {u"fault random", CommandKind::Set, "fault=random "},
      {u"fault long-names", CommandKind::Set, "fault=long-names "},
      {u"fault long-names=32768", CommandKind::Set, "fault=long-names=32768 "},
      {u"fault locale-twins", CommandKind::Set, "fault=locale-twins "},
      {u"fault case-twins", CommandKind::Set, "fault=case-twins "},
      {u"owner-integrity 4096", CommandKind::Set, "owner-integrity=4096"},
      {u"size-offset 1000000", CommandKind::Set, "size-offset=1000000 "},
      {u"unknown-folder-sizes", CommandKind::Set, "unknown-folder-sizes=1 "},
      {u"seed 7", CommandKind::Set, "seed=7"},
  };
  for (const Case& c : cases) {
    // The null of the other commands must not reach std::string, hence the substitute word.
    SCOPED_TRACE(std::string(c.describedAfter ? c.describedAfter : "other"));
    Command cmd;
    std::string error;
    ASSERT_TRUE(ParseCommand(c.line, cmd, error)) << error;
    EXPECT_EQ(cmd.kind, c.kind);
    if (!c.describedAfter) continue;
    // Starts from the defaults for each row, so a match comes from this one command: delay=500
    // against 0, seed=7 against 1.
    Behaviour b;
    ASSERT_TRUE(ApplySetting(b, cmd.key, cmd.value, error)) << error;
    EXPECT_NE(Describe(b).find(c.describedAfter), std::string::npos) << Describe(b);
  }

  // Kept out of the table because its number arrives in Command::ms and not as a setting.
  Command hang;
  std::string error;
  ASSERT_TRUE(ParseCommand(u"hang 1500", hang, error));
  EXPECT_EQ(hang.kind, CommandKind::Hang);
  EXPECT_EQ(hang.ms, 1500u);
}

// The lines fail at different stages: blank ones have no word, "set" has nothing after it,
// "explode" is no known name, "delay" lacks its number, and "delay 1 2" has a word too many.
TEST(EvstubBehaviour, BadCommandsChangeNothing) {
  for (const char16_t* line : {u"", u"   ", u"set", u"reindex now", u"hang", u"hang x", u"delay", u"delay -1",
                               u"db-not-loaded 2", u"fault", u"explode", u"delay 1 2"}) {
    // The pointer carries no length, so it is measured first; copying unit by unit is enough for
    // these ASCII lines.
    SCOPED_TRACE(std::string(line, line + std::char_traits<char16_t>::length(line)));
    Command cmd;
    std::string error;
    EXPECT_FALSE(ParseCommand(line, cmd, error));
    EXPECT_FALSE(error.empty());
  }
  Behaviour b;
  // Behaviour declares no comparison, so its description stands in for one.
  const std::string before = Describe(b);
  std::string error;
  EXPECT_FALSE(ApplySetting(b, u"version", u"9.9", error));
  // "short" alone is accepted; the "=" promises a number, and none follows.
  EXPECT_FALSE(ApplySetting(b, u"fault", u"short=", error));
  EXPECT_EQ(Describe(b), before);
}

// The instance name goes in as it stands, dots and letters included, and an empty one adds no
// parentheses.
TEST(EvstubBehaviour, WindowClassOfAnInstance) {
  EXPECT_EQ(WindowClassFor(u""), u"EVERYTHING_TASKBAR_NOTIFICATION");
  EXPECT_EQ(WindowClassFor(u"1.5a"), u"EVERYTHING_TASKBAR_NOTIFICATION_(1.5a)");
}

}  // namespace
}  // namespace evstub
