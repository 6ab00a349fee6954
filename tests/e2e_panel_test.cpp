// The host imitation program over a small tree, as the demo runs it, and the
// panel the real KALIMO.dll gives.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "KalimoProcs/handle_win.h"
#include "support/e2e_support.h"

namespace {

// Runs kalimo_host.exe with `args` and returns what it printed.
std::string RunHostProgram(const std::wstring& args, DWORD* exitCode) {
  return e2e::RunProgram(e2e::BuiltProgram("KALIMO_HOST", "kalimo_host.exe"), args, exitCode);
}

TEST(HostProgram, PrintsAPanelWithTheFieldNamesAsHeaders) {
  e2e::PluginInstall install(nullptr);  // no settings file: the plugin writes the defaults
  wintest::TempDir tree;
  wintest::WriteFileBytes(tree / L"readme.txt", "x");
  wintest::MakeDir(tree / L"src");
  DWORD code = 0;
  std::string out = RunHostProgram(L"--dll \"" + install.dll + L"\" \"" + tree.path.wstring() + L"\" list", &code);
  EXPECT_EQ(code, 0u) << out;
  // The header line: every field name in catalogue order, between column bars.
  size_t start = out.find("\nName ");
  ASSERT_NE(start, std::string::npos) << out;
  std::string header = out.substr(start + 1, out.find('\r', start + 1) - start - 1) + " ";
  size_t pos = 0;
  for (const char* name : {"Age", "Age (Update Dirs)", "Age Sort", "Type", "Type Sort", "Group Name",
                           "Update Dirs Only", "ESize", "Locked", "ESizeDirect"}) {
    pos = header.find(std::string("| ") + name + " ", pos);
    EXPECT_NE(pos, std::string::npos) << name << " in " << header;
  }
  EXPECT_NE(out.find("readme.txt"), std::string::npos);
  EXPECT_NE(out.find("[src]"), std::string::npos);
  EXPECT_NE(install.ReadIni().find("[Options]\r\nCacheArrLength=65535"), std::string::npos);
}

TEST(HostProgram, JsonPanelCarriesFirstAndFinalAnswers) {
  e2e::PluginInstall install;
  wintest::TempDir tree;
  wintest::MakeDir(tree / L"src");
  DWORD code = 0;
  std::string out =
      RunHostProgram(L"--json --fields 1 --dll \"" + install.dll + L"\" \"" + tree.path.wstring() + L"\" list", &code);
  EXPECT_EQ(code, 0u) << out;
  // The folder's "Age (Update Dirs)" cell: delayed with the calculating marker
  // on the main thread, then answered on demand from the background thread.
  EXPECT_NE(out.find("\"name\":\"src\",\"folder\":true,\"cells\":[{\"field\":1,\"first\":0,\"firstText\":\"\xC2\xB7 "),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("\"result\":-4"), std::string::npos) << out;
}

TEST(HostProgram, ChoiceTextsInTheCodePageComeOutAsUtf8) {
  e2e::PluginInstall install(e2e::DefaultIniWith({{u"Locked Field", u"Access", u"Acc\u00E8s"}}).c_str());
  wintest::TempDir tree;
  DWORD code = 0;
  std::string out =
      RunHostProgram(L"--json --fields 8 --dll \"" + install.dll + L"\" \"" + tree.path.wstring() + L"\" panel", &code);
  EXPECT_EQ(code, 0u) << out;
  EXPECT_NE(out.find("\"units\":\"Acc\xC3\xA8s|Locked|Not found\""), std::string::npos) << out;
}

// The interface version as the host reports it: the low part counts
// hundredths, so 2.1 is 2.10 and a folder's final answer is on demand.
TEST(HostProgram, VersionOptionReadsTheLowPartAsHundredths) {
  e2e::PluginInstall install;
  wintest::TempDir tree;
  wintest::MakeDir(tree / L"src");
  struct Case {
    const wchar_t* version;
    const char* finalResult;
  } cases[] = {{L"2.1", "\"result\":-4"}, {L"2.10", "\"result\":-4"}, {L"2.09", "\"result\":11"}, {L"3", "\"result\":-4"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(hostsim::ToUtf8(c.version));
    DWORD code = 0;
    std::string out = RunHostProgram(L"--json --fields 1 --version " + std::wstring(c.version) + L" --dll \"" +
                                         install.dll + L"\" \"" + tree.path.wstring() + L"\" list",
                                     &code);
    EXPECT_EQ(code, 0u) << out;
    EXPECT_NE(out.find(c.finalResult), std::string::npos) << out;
  }
  DWORD code = 0;
  RunHostProgram(L"--version 2.x --dll \"" + install.dll + L"\" \"" + tree.path.wstring() + L"\"", &code);
  EXPECT_EQ(code, 2u) << "a version that is no number is refused";
}

TEST(HostProgram, RejectsUnknownStepsAndMissingPlugins) {
  wintest::TempDir tree;
  DWORD code = 0;
  RunHostProgram(L"--dll \"" + tree.path.wstring() + L"\\none.dll\" \"" + tree.path.wstring() + L"\"", &code);
  EXPECT_EQ(code, 1u);
  e2e::PluginInstall install;
  RunHostProgram(L"--dll \"" + install.dll + L"\" \"" + tree.path.wstring() + L"\" bogus", &code);
  EXPECT_EQ(code, 2u);
  // Steps after an unload would call into the freed library.
  for (const wchar_t* steps : {L"unload list", L"unload unload", L"unload cell:0:0:x"}) {
    SCOPED_TRACE(hostsim::ToUtf8(steps));
    std::string out = RunHostProgram(L"--dll \"" + install.dll + L"\" \"" + tree.path.wstring() + L"\" " + steps, &code);
    EXPECT_EQ(code, 2u) << out;
  }
  RunHostProgram(L"--dll \"" + install.dll + L"\" \"" + tree.path.wstring() + L"\" unload load list", &code);
  EXPECT_EQ(code, 0u);
}

// The size and lock columns as the demo shows them: a file held open by
// another program without sharing shows "Locked", free files "Access", files
// their sizes; a folder has no lock value and, with the host's own size
// passed along (flag 2), that size.
TEST(HostProgram, SizeAndLockColumnsOfATreeWithAHeldFile) {
  e2e::PluginInstall install;
  wintest::TempDir tree;
  wintest::WriteFileBytes(tree / L"readme.txt", std::string(1536, 'x'));
  wintest::WriteFileBytes(tree / L"held-open.db", "open");
  wintest::MakeDir(tree / L"src");
  struct Case {
    const wchar_t* options;
    const char* row;
    std::vector<const char*> cells;
  } cases[] = {
      {L"--unit 4", "readme.txt", {"\"field\":7,\"first\":3,\"firstText\":\"1536 \\\"1.5 kB\\\"\"", "\"result\":7,\"text\":\"Access\""}},
      {L"--unit 4", "held-open.db", {"\"text\":\"4 \\\"4 B\\\"\"", "\"result\":7,\"text\":\"Locked\""}},
      {L"--unit 4", "src", {"\"field\":7,\"first\":-3", "\"field\":8,\"first\":-3"}},
      {L"--unit 0 --ansi", "readme.txt", {"\"text\":\"1536 \\\"1,536\\\"\"", "\"text\":\"Access\""}},
      {L"--unit 1 --hostsize", "src", {"\"field\":7,\"first\":3,\"firstText\":\"0 \\\"0\\\"\""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(hostsim::ToUtf8(c.options) + " " + c.row);
    DWORD code = 0;
    std::string out = RunHostProgram(L"--json --fields 7,8 " + std::wstring(c.options) + L" --hold \"" +
                                         (tree / L"held-open.db") + L"\" --dll \"" + install.dll + L"\" \"" +
                                         tree.path.wstring() + L"\" list",
                                     &code);
    EXPECT_EQ(code, 0u) << out;
    size_t start = out.find(std::string("\"name\":\"") + c.row + "\"");
    ASSERT_NE(start, std::string::npos) << out;
    std::string row = out.substr(start, out.find("\"name\":", start + 1) - start);
    for (const char* cell : c.cells) EXPECT_NE(row.find(cell), std::string::npos) << cell << " in " << row;
  }
}

}  // namespace
