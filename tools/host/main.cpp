// kalimo_host: drives a content plugin as the host file manager does and
// prints what its columns show. Used by the end-to-end tests, the benchmarks
// and the demo; also a diagnostic for users.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "host.h"

namespace {

const char kUsage[] =
    "Usage: kalimo_host [options] FOLDER [STEP...]\n"
    "Options:\n"
    "  --dll PATH         the plugin (default: KALIMO.dll beside this program)\n"
    "  --version H.LL     interface version for ContentSetDefaultParams; 2.1 is 2.10 (default 2.10)\n"
    "  --json             print panels as JSON, one per line\n"
    "  --first            show a re-asked cell's first answer too: FIRST -> FINAL\n"
    "  --fields LIST      columns to show, e.g. 0,1,3 (default: all)\n"
    "  --ondemand         re-ask cells answered -4 from the background thread\n"
    "  --ansi             ask through the 8-bit ContentGetValue\n"
    "  --hostsize         pass the host's own size (flag 2) to the size columns\n"
    "  --unit N           unit index of the size columns (0 bytes .. 4 HR)\n"
    "  --hold PATH        keep PATH open without sharing while the steps run\n"
    "Steps, run in order (default: list):\n"
    "  list               directory notification (state 1), then the panel\n"
    "  refresh            refresh notification (state 2), then the panel\n"
    "  notify:N           a notification with state N only\n"
    "  panel              the panel without a notification\n"
    "  keys:shift+ctrl+alt  hold these modifiers; keys: releases them\n"
    "  sort:F             sort by field F as the host does, and print the panel\n"
    "  cell:F:FLAGS:NAME  ask one cell of the item NAME in FOLDER; prints \"result<TAB>text\"\n"
    "  stop               ContentStopGetValueW\n"
    "  sleep:MS           wait\n"
    "  unload             ContentPluginUnloading, then FreeLibrary\n"
    "  load               load the plugin again\n"
    "Folder dates the plugin wrote are put back by kalimo-restore.exe, not by this program.\n";

// Filled by ParseArgs, which also puts in the defaults for an empty `dll` and an empty `steps`.
// `folder` has no default: without it the arguments are refused. `host` is handed to OpenHost at
// each load, so a plugin loaded again gets the same settings.
struct Options {
  std::wstring dll;
  std::wstring folder;
  bool json = false;
  bool first = false;
  hostsim::HostOptions host;
  std::vector<std::wstring> steps;
  std::vector<std::wstring> held;
};

// Flushes after each call, so that a reader on a pipe has a step's output before the next step
// starts, and keeps it even if the plugin then brings the process down.
void Print(const std::string& s) {
  fwrite(s.data(), 1, s.size(), stdout);
  fflush(stdout);
}

// The result keeps its trailing separator, so a file name can be appended directly. A path without
// a separator gives an empty string, because npos + 1 is 0.
std::wstring ExeDirectory() {
  wchar_t buf[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH);
  std::wstring p(buf, n);
  return p.substr(0, p.find_last_of(L"\\/") + 1);
}

// rfind with start position 0 can match only at the beginning, so the rest of a long string is not
// searched.
bool StartsWith(const std::wstring& s, const wchar_t* prefix) { return s.rfind(prefix, 0) == 0; }

// "H.LL" as the host reports it: the low part counts hundredths, so 2.1 and
// 2.10 are both high 2, low 10, and 2.05 is low 5.
bool ParseVersion(const std::wstring& v, int& high, int& low) {
  size_t dot = v.find(L'.');
  std::wstring h = v.substr(0, dot), l = dot == std::wstring::npos ? L"" : v.substr(dot + 1);
  auto digits = [](const std::wstring& s) {
    return !s.empty() && s.size() <= 4 && s.find_first_not_of(L"0123456789") == std::wstring::npos;
  };
  // At most four digits keep _wtoi within range. "2" is accepted and gets low 0, but "2." is
  // refused, as a dot must be followed by one or two digits.
  if (!digits(h) || (dot != std::wstring::npos && (!digits(l) || l.size() > 2))) return false;
  high = _wtoi(h.c_str());
  // A single digit counts tenths: "1" becomes 1 * 10 = 10, while "10" stays 10 and "05" gives 5.
  low = l.empty() ? 0 : _wtoi(l.c_str()) * (l.size() == 1 ? 10 : 1);
  return true;
}

// False means that the caller prints the usage text and exits with 2; asking for help takes the
// same way. Options may stand before, between or after the folder and the steps.
bool ParseArgs(int argc, wchar_t** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    std::wstring a = argv[i];
    // Takes the following argument by moving the loop's own `i`, so the loop does not see it
    // again. With no argument left it returns an empty string and `i` stays put.
    auto next = [&]() -> std::wstring { return i + 1 < argc ? argv[++i] : L""; };
    if (a == L"--dll") o.dll = next();
    else if (a == L"--json") o.json = true;
    else if (a == L"--first") o.first = true;
    else if (a == L"--ondemand") o.host.reaskOnDemand = true;
    else if (a == L"--ansi") o.host.ansi = true;
    else if (a == L"--hostsize") o.host.hostSize = true;
    else if (a == L"--hold") o.held.push_back(next());
    else if (a == L"--unit") o.host.unitIndex = _wtoi(next().c_str());
    else if (a == L"--version") {
      if (!ParseVersion(next(), o.host.versionHigh, o.host.versionLow)) return false;
    } else if (a == L"--fields") {
      std::wstring list = next();
      // Walks the comma-separated parts. For "0,1" the first comma is at 1, so 0 is stored and pos
      // becomes 2; then the end at 3 serves as the comma, 1 is stored and pos 4 ends the loop.
      // Empty parts are skipped: "0,,3" gives 0 and 3.
      for (size_t pos = 0; pos <= list.size();) {
        size_t comma = list.find(L',', pos);
        if (comma == std::wstring::npos) comma = list.size();
        if (comma > pos) o.host.fields.push_back(_wtoi(list.substr(pos, comma - pos).c_str()));
        pos = comma + 1;
      }
    } else if (a == L"--help" || a == L"-h") return false;
    else if (StartsWith(a, L"--")) return false;
    else if (o.folder.empty()) o.folder = a;
    else o.steps.push_back(a);
  }
  // The defaults can be set only after the whole command line has been read.
  if (o.dll.empty()) o.dll = ExeDirectory() + L"KALIMO.dll";
  if (o.steps.empty()) o.steps.push_back(L"list");
  return !o.folder.empty();
}

void PrintPanel(const Options& o, const hostsim::Panel& p) {
  Print(o.json ? hostsim::FormatPanelJson(p) : hostsim::FormatPanelText(p, o.first) + "\n");
}

}  // namespace

// Exit codes: 0 when the steps ran, 1 when the plugin or the host could not be set up, 2 for wrong
// arguments, an unknown or malformed step, or a step that needs an unloaded plugin.
int wmain(int argc, wchar_t** argv) {
  Options o;
  if (!ParseArgs(argc, argv, o)) {
    Print(kUsage);
    return 2;
  }
  std::wstring folder = o.folder;
  wchar_t full[MAX_PATH * 4];
  // A longer result is not written into `full`; the folder is then kept as given.
  DWORD fullLength = GetFullPathNameW(folder.c_str(), MAX_PATH * 4, full, nullptr);
  if (fullLength > 0 && fullLength < MAX_PATH * 4) folder = full;
  // "C:\Data\" loses its last backslash, but "C:\" with its three characters keeps it, since "C:"
  // alone would mean the current directory of that drive.
  if (folder.size() > 3 && folder.back() == L'\\') folder.pop_back();

  // Files another program holds open: no sharing at all.
  std::vector<win::FileHandle> held;
  for (const auto& h : o.held) {
    // Opened before the plugin is loaded, so the files are already locked at its first call, and
    // closed when `held` goes out of scope at the end of wmain. A file that cannot be opened is
    // left out without a message.
    HANDLE f = CreateFileW(h.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f != INVALID_HANDLE_VALUE) held.emplace_back(f);
  }

  hostsim::LoadedPlugin plugin;
  hostsim::Host host;
  std::string error;
  // Used at the start and by the step "load". The host is opened only after the plugin has loaded,
  // because it works through the pointers in plugin.api; `error` comes from whichever of the two
  // failed.
  auto load = [&]() -> bool {
    if (!hostsim::LoadPlugin(o.dll, plugin, error) || !hostsim::OpenHost(plugin.api, o.host, host, error)) {
      Print("kalimo_host: " + error + "\n");
      return false;
    }
    return true;
  };
  if (!load()) return 1;

  for (const auto& step : o.steps) {
    // After "unload" the plugin's code is gone: only these steps may run.
    const bool needsPlugin = step != L"load" && !StartsWith(step, L"keys:") &&
                             !StartsWith(step, L"sleep:");
    // UnloadPlugin leaves `module` empty and the call pointers null, so going on would call
    // through null. An unknown step counts as needing the plugin too and, while it is unloaded, is
    // reported here.
    if (needsPlugin && !plugin.module) {
      Print("kalimo_host: step " + hostsim::ToUtf8(step) + " needs the plugin loaded (add the step load)\n");
      return 2;
    }
    if (step == L"list" || step == L"refresh") {
      // The notification goes first, so the plugin has heard of the folder and the state before
      // the panel asks for values.
      hostsim::Notify(host, step == L"list" ? plugin::kStateReadNewDir : plugin::kStateRefreshPressed, folder);
      PrintPanel(o, hostsim::ShowPanel(host, folder));
    } else if (step == L"panel") {
      PrintPanel(o, hostsim::ShowPanel(host, folder));
    } else if (StartsWith(step, L"notify:")) {
      hostsim::Notify(host, _wtoi(step.c_str() + 7), folder);
    } else if (StartsWith(step, L"keys:")) {
      // Looks for the words anywhere in the rest, so order and separators do not matter. "keys:"
      // alone finds none of them and passes three times false, which releases the modifiers.
      std::wstring k = step.substr(5);
      hostsim::HoldKeys(k.find(L"shift") != std::wstring::npos, k.find(L"ctrl") != std::wstring::npos,
                        k.find(L"alt") != std::wstring::npos);
    } else if (StartsWith(step, L"sort:")) {
      // The panel is read without a notification, sorted in place and printed once, in its sorted
      // order.
      hostsim::Panel p = hostsim::ShowPanel(host, folder);
      hostsim::SortPanel(host, p, _wtoi(step.c_str() + 5));
      PrintPanel(o, p);
    } else if (StartsWith(step, L"cell:")) {
      // cell:F:FLAGS:NAME
      size_t a = step.find(L':', 5), b = a == std::wstring::npos ? a : step.find(L':', a + 1);
      // `b` is npos when either colon is missing. In "cell:3:1:a.txt" `a` is 6 and `b` is 8,
      // giving field 3, flags 1 and the name from position 9. Colons after the third belong to the
      // name.
      if (b == std::wstring::npos) {
        Print(kUsage);
        return 2;
      }
      int field = _wtoi(step.substr(5, a - 5).c_str());
      int flags = _wtoi(step.substr(a + 1, b - a - 1).c_str());
      hostsim::Cell c = hostsim::AskCell(host, folder + L"\\" + step.substr(b + 1), field, flags);
      Print(std::to_string(c.result) + "\t" + hostsim::ToUtf8(c.text) + "\n");
    } else if (step == L"stop") {
      hostsim::Stop(host, folder);
    } else if (StartsWith(step, L"sleep:")) {
      Sleep(DWORD(_wtoi(step.c_str() + 6)));
    } else if (step == L"unload") {
      // The order matters: the unloading call runs code inside the DLL, and the host uses its
      // pointers, so the module is freed last.
      hostsim::Unloading(host);
      hostsim::CloseHost(host);
      hostsim::UnloadPlugin(plugin);
    } else if (step == L"load") {
      // Does nothing while the plugin is loaded, so a module in use is not replaced under the open
      // host.
      if (!plugin.module && !load()) return 1;
    } else {
      Print("kalimo_host: unknown step " + hostsim::ToUtf8(step) + "\n" + kUsage);
      return 2;
    }
  }
  // Skipped when the last load was already undone by the step "unload"; otherwise the plugin gets
  // the same farewell in the same order.
  if (plugin.module) {
    hostsim::Unloading(host);
    hostsim::CloseHost(host);
    hostsim::UnloadPlugin(plugin);
  }
  return 0;
}
