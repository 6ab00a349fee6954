// Settings load time against the time to read the same file's bytes: the
// default file, and one whose [FileGroups] holds 10,000 members.
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "bench_util.h"
#include "config/default_settings.h"
#include "config/ini_file.h"
#include "config/settings_loader.h"
#include "config/settings_startup.h"

namespace {

// Starts from the default settings, so the result differs from the first measured file only by the
// 100 groups of 100 members set here.
std::string GroupsFile() {
  config::IniDocument doc = config::DefaultSettingsDocument();
  for (int g = 1; g <= 100; ++g) {
    // Pads to at least two digits: 7 gives "07", 42 stays "42" and 100 gives "100".
    std::string key = (g < 10 ? "0" : "") + std::to_string(g);
    std::string list;
    for (int m = 0; m < 100; ++m) {
      // Extensions, prefixes and whole names, as users write them.
      std::string member = "name" + std::to_string(g) + "_" + std::to_string(m);
      // In group 1, m = 0, 1, 2 give ".name1_0; ", "name1_1*; " and "name1_2.txt; "; the last
      // member keeps its separator too.
      list += (m % 3 == 0 ? "." + member : m % 3 == 1 ? member + "*" : member + ".txt") + "; ";
    }
    config::IniSetValue(doc, u"FileGroups", text::FromAscii(key), text::FromAscii(list));
    config::IniSetValue(doc, u"FileGroups", text::FromAscii(key + "_name"), text::FromAscii("Group " + key));
  }
  return config::SerializeIni(doc);
}

// Writes the bytes to disk first, because the read and load timings both open the file by path.
void Measure(const char* title, const std::filesystem::path& file, const std::string& bytes, int calls) {
  config::ReplaceFileContents(file.u16string(), bytes);
  const text::Text path = file.u16string();
  std::printf("%s (%zu bytes)\n", title, bytes.size());
  std::string read;
  // Must run before the parse timing, which works on the text this leaves in read.
  double readNs = bench::NanosPerCall(calls, 5, [&] { config::ReadWholeFile(path, read); });
  double parseNs = bench::NanosPerCall(calls, 5, [&] { config::ParseIni(read); });
  double loadNs = bench::NanosPerCall(calls, 5, [&] { config::LoadSettingsFile(path); });
  bench::Row("read the file's bytes (baseline)", readNs, readNs);
  bench::Row("parse only", parseNs, readNs);
  bench::Row("LoadSettings from the file (read, parse, load)", loadNs, readNs);
}

}  // namespace

int main() {
  // The random suffix keeps concurrent or leftover runs from sharing a folder.
  std::random_device rd;
  auto dir = std::filesystem::temp_directory_path() / ("kalimo-ini-bench-" + std::to_string(rd()));
  std::filesystem::create_directories(dir);
  Measure("default settings file", dir / "default.ini", config::SerializeIni(config::DefaultSettingsDocument()), 200);
  Measure("settings file with 10,000 group members", dir / "groups.ini", GroupsFile(), 10);
  // With an error code, a failed removal does not throw and the benchmark still returns 0.
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}
