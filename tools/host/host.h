#pragma once
// A stand-in for the host file manager towards a content plugin: it owns a
// "TTOTAL_CMD" window on the thread that opens it (the main window thread),
// asks every cell of a listing there with flag 1, and re-asks delayed cells
// (and, when told, on-demand ones) from a background thread, as the real host
// does. Results come back as a Panel that can be printed as text or JSON.
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "KalimoProcs/handle_win.h"
#include "plugin_api.h"

namespace hostsim {

inline constexpr int kValueBufferBytes = 2049;  // what real hosts pass

struct Column {
  int field = 0;
  std::string name;   // UTF-8
  std::string units;  // UTF-8
  int type = 0;
  int substitution = 0;
};

struct Cell {
  int firstResult = 0;     // answer to the main-thread request with flag 1
  std::wstring firstText;
  int result = 0;          // final answer (after background re-asks)
  std::wstring text;
  int reasks = 0;
};

struct Row {
  std::wstring name;
  std::wstring path;
  bool folder = false;
  ULONGLONG size = 0;
  std::vector<Cell> cells;  // one per column of the panel
};

struct Panel {
  std::wstring folder;
  std::vector<Column> columns;
  std::vector<Row> rows;
  int sortField = -1;  // the column the rows were sorted by, -1 for name order
  int sortOrder = 1;
};

struct HostOptions {
  int versionHigh = 2;
  int versionLow = 10;
  bool reaskOnDemand = false;  // re-ask cells answered -4 in the background
  bool ansi = false;           // use the 8-bit ContentGetValue
  bool hostSize = false;       // hand the host's own size (flag 2) to the size fields
  int unitIndex = 0;           // unit of the size fields
  std::vector<int> fields;     // columns to show; empty: the whole catalogue
};

struct Worker;

struct Host {
  PluginApi api;
  HostOptions options;
  std::vector<Column> catalogue;
  win::Window mainWindow;
  DWORD mainThread = 0;
  std::unique_ptr<Worker> worker;
  Host();
  ~Host();
  Host(Host&&) noexcept;
  Host& operator=(Host&&) noexcept;
};

// Creates the main window on the calling thread and the background thread,
// then does what a host does after loading: the catalogue, field flags, sort
// orders and ContentSetDefaultParams.
bool OpenHost(const PluginApi& api, const HostOptions& options, Host& host, std::string& error);
void CloseHost(Host& host);

// Sets the calling thread's keyboard state, as if the keys were held.
void HoldKeys(bool shift, bool ctrl, bool alt);

void Notify(Host& host, int state, const std::wstring& folder);
// Lists the folder and asks every cell; waits until the background re-asks are done.
Panel ShowPanel(Host& host, const std::wstring& folder);
// What the host does when the user sorts by a column: the default sort order,
// then every row's value without flag 1 on the main thread; rows come back sorted.
void SortPanel(Host& host, Panel& panel, int field);
// One request, on the calling thread.
Cell AskCell(Host& host, const std::wstring& path, int field, int flags, ULONGLONG hostSize = 0);
void Stop(Host& host, const std::wstring& path);
void Unloading(Host& host);

// With `withFirst`, a cell that was asked again shows its first answer, an
// arrow, and the final one ("<0> · 2020.05 -> <-4> + 3 h").
std::string FormatPanelText(const Panel& panel, bool withFirst = false);
std::string FormatPanelJson(const Panel& panel);
std::string ToUtf8(const std::wstring& s);
std::wstring FromUtf8(const std::string& s);

}  // namespace hostsim
