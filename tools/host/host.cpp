/*
 * Plays a file manager that asks a content plugin for the values of a folder listing. OpenHost
 * must come first: it stores the plugin's functions, reads the field catalogue and starts the
 * Worker. ShowPanel asks each cell on the calling thread and queues the unfinished ones to the
 * Worker, which writes later answers straight into the panel's cells, so the panel must not change
 * until WaitIdle returns. SortPanel asks again and reorders the rows. Unloading waits for the
 * Worker before it tells the plugin, and CloseHost then ends the thread and the window.
 */
#include "host.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "KalimoProcs/handle_win.h"
#include "plugin/host_interface.h"

namespace hostsim {

using namespace plugin;  // the interface's numbers

// The host's background thread: runs queued re-asks in order.
struct Worker {
  // Guards the queue and the flags. The idle event is also switched only under it, so the event
  // cannot contradict the queue.
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> jobs;
  bool busy = false;
  bool quit = false;
  // Manual reset, so a wait does not clear it, and set at first, so WaitIdle returns at once when
  // no job was pushed.
  win::Handle idle{CreateEventW(nullptr, TRUE, TRUE, nullptr)};  // set while nothing is queued or running
  // Must stay the last member: members are built in order of declaration, and Run uses the others
  // as soon as the thread starts.
  std::thread thread;

  Worker() : thread([this] { Run(); }) {}
  ~Worker() {
    {
      // The inner block frees the mutex before join. Run needs it to see quit, so joining under
      // the lock would never end.
      std::lock_guard<std::mutex> lock(mutex);
      quit = true;
    }
    wake.notify_all();
    thread.join();
  }
  void Push(std::function<void()> job) {
    std::lock_guard<std::mutex> lock(mutex);
    jobs.push_back(std::move(job));
    ResetEvent(idle.get());
    wake.notify_all();
  }
  void Run() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      wake.wait(lock, [this] { return quit || !jobs.empty(); });
      // Quit goes before queued jobs: those still waiting are dropped, while a running one is
      // finished first.
      if (quit) return;
      auto job = std::move(jobs.front());
      jobs.pop_front();
      busy = true;
      // Released during the job, so that Push can add more meanwhile; idle is set afterwards only
      // if nothing was added.
      lock.unlock();
      job();
      lock.lock();
      busy = false;
      if (jobs.empty()) SetEvent(idle.get());
    }
  }
};

Host::Host() = default;
Host::~Host() { CloseHost(*this); }
Host::Host(Host&&) noexcept = default;
Host& Host::operator=(Host&&) noexcept = default;

namespace {

constexpr wchar_t kMainClass[] = L"TTOTAL_CMD";

// Waits for the background thread while the main thread keeps its messages moving.
void WaitIdle(Worker& w) {
  for (;;) {
    HANDLE idle = w.idle.get();
    DWORD r = MsgWaitForMultipleObjects(1, &idle, FALSE, INFINITE, QS_ALLINPUT);
    if (r == WAIT_OBJECT_0) return;
    MSG msg;
    // Empties the whole queue, because MsgWaitForMultipleObjects does not wake again for messages
    // that were already there when an earlier call looked. Without this pumping, a job that sends
    // a message to a window of this thread would block, and the wait with it.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
}

std::wstring WideFromAnsi(const char* s) {
  // With length -1 the count includes the terminator: "abc" gives 4 and a string of 3. A result of
  // 1 is empty text and 0 a failure, and both return an empty string.
  int n = MultiByteToWideChar(CP_ACP, 0, s, -1, nullptr, 0);
  if (n <= 1) return {};
  std::wstring w(size_t(n - 1), L'\0');
  MultiByteToWideChar(CP_ACP, 0, s, -1, w.data(), n);
  return w;
}

std::string AnsiFromWide(const std::wstring& w) {
  if (w.empty()) return {};
  int n = WideCharToMultiByte(CP_ACP, 0, w.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string s(size_t(n > 0 ? n - 1 : 0), '\0');
  if (n > 1) WideCharToMultiByte(CP_ACP, 0, w.c_str(), -1, s.data(), n, nullptr, nullptr);
  return s;
}

bool IsSizeField(const Column& c) { return c.type == kFieldTypeFloat; }

// Reads what the plugin left in the value buffer for a result code.
std::wstring DecodeValue(int result, const char* buf, bool wideCall) {
  // The width of the call matters only for delayed, on-demand and float answers. The other text
  // codes fix it themselves: kResultWideString is UTF-16, kResultString and kResultChoice are
  // 8-bit.
  switch (result) {
    case kResultWideString:
      return std::wstring(reinterpret_cast<const wchar_t*>(buf));
    case kResultString:
    case kResultChoice:
      return WideFromAnsi(buf);
    case kResultDelayed:
    case kResultOnDemand:
      // Delayed and on-demand answers may leave a placeholder text.
      return wideCall ? std::wstring(reinterpret_cast<const wchar_t*>(buf)) : WideFromAnsi(buf);
    case kResultFloat: {
      double v;
      std::memcpy(&v, buf, sizeof v);
      wchar_t num[64];
      // Seventeen digits identify a double exactly, so 0.1 is shown as 0.10000000000000001.
      swprintf(num, 64, L"%.17g", v);
      std::wstring out = num;
      // An alternative text may follow the number.
      std::wstring alt = wideCall ? std::wstring(reinterpret_cast<const wchar_t*>(buf + 8)) : WideFromAnsi(buf + 8);
      // AskCell zeroes the buffer, so a plugin that writes only the number leaves an empty text
      // here. The number 1.5 with the text 2 k becomes 1.5 "2 k".
      if (!alt.empty()) out += L" \"" + alt + L"\"";
      return out;
    }
    default:
      return {};
  }
}

}  // namespace

bool OpenHost(const PluginApi& api, const HostOptions& options, Host& host, std::string& error) {
  host.api = api;
  host.options = options;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = kMainClass;
  RegisterClassExW(&wc);  // may already exist from an earlier host in this process
  HWND window = CreateWindowExW(0, kMainClass, L"Kalimo host imitation", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100,
                                nullptr, nullptr, wc.hInstance, nullptr);
  if (!window) {
    error = "CreateWindowExW failed with error " + std::to_string(GetLastError()) + " (is there a display?)";
    return false;
  }
  host.mainWindow.reset(window);
  host.mainThread = GetCurrentThreadId();
  host.worker = std::make_unique<Worker>();

  host.catalogue.clear();
  for (int i = 0;; ++i) {
    char name[256] = {}, units[256] = {};
    int type = api.getSupportedField(i, name, units, 256);
    if (type == 0) break;
    Column c;
    c.field = i;
    // The catalogue is 8-bit text in the ANSI code page; the panel keeps UTF-8.
    c.name = ToUtf8(WideFromAnsi(name));
    c.units = ToUtf8(WideFromAnsi(units));
    c.type = type;
    c.substitution = api.getSupportedFieldFlags(i);
    host.catalogue.push_back(c);
    // Ends the loop for a plugin that does not answer 0. The test follows the push, so fields 0 to
    // 1001 can be stored.
    if (i > 1000) break;
  }
  api.getSupportedFieldFlags(-1);
  DefaultParams params{};
  params.size = sizeof params;
  params.versionLow = DWORD(options.versionLow);
  params.versionHigh = DWORD(options.versionHigh);
  std::strcpy(params.defaultIniName, "C:\\host\\contplug.ini");
  api.setDefaultParams(&params);
  return true;
}

void CloseHost(Host& host) {
  // The worker goes first: its destructor joins the thread, so no job can use the host afterwards.
  // Call this on the thread that opened the host, as only that thread can destroy the window.
  host.worker.reset();
  host.mainWindow.reset();
}

void HoldKeys(bool shift, bool ctrl, bool alt) {
  BYTE keys[256];
  GetKeyboardState(keys);
  // The high bit marks a key as down. GetKeyState on this thread sees it, GetAsyncKeyState does
  // not.
  keys[VK_SHIFT] = shift ? 0x80 : 0;
  keys[VK_CONTROL] = ctrl ? 0x80 : 0;
  keys[VK_MENU] = alt ? 0x80 : 0;
  SetKeyboardState(keys);
}

void Notify(Host& host, int state, const std::wstring& folder) {
  std::wstring p = folder;
  host.api.sendStateInformationW(state, p.data());
}

Cell AskCell(Host& host, const std::wstring& path, int field, int flags, ULONGLONG hostSize) {
  // Zeroed and 8 bytes longer than the plugin is told, so a text that fills all 2049 bytes still
  // ends in zeros. The alignment suits a double at the start.
  alignas(8) char buf[kValueBufferBytes + 8] = {};
  // The host's own size travels as a double in the first 8 bytes.
  const double hostBytes = double(hostSize);
  if (flags & kFlagPassThroughSize) std::memcpy(buf, &hostBytes, sizeof hostBytes);
  Cell c;
  if (host.options.ansi) {
    std::string a = AnsiFromWide(path);
    c.result = host.api.getValue(a.data(), field, host.options.unitIndex, buf, kValueBufferBytes, flags);
    c.text = DecodeValue(c.result, buf, false);
  } else {
    // A copy, so that a plugin writing into the path cannot change the caller's string.
    std::wstring p = path;
    c.result = host.api.getValueW(p.data(), field, host.options.unitIndex, buf, kValueBufferBytes, flags);
    c.text = DecodeValue(c.result, buf, true);
  }
  // Both pairs start equal; a background re-ask replaces only the result and text, which keeps the
  // first answer for comparison.
  c.firstResult = c.result;
  c.firstText = c.text;
  return c;
}

namespace {

std::vector<Column> PanelColumns(const Host& host) {
  if (host.options.fields.empty()) return host.catalogue;
  std::vector<Column> out;
  // The order follows the requested fields, not the catalogue. A field named twice gives two
  // columns, and an unknown one gives none.
  for (int f : host.options.fields)
    for (const auto& c : host.catalogue)
      if (c.field == f) out.push_back(c);
  return out;
}

int CellFlags(const Host& host, const Column& c) {
  return (host.options.hostSize && IsSizeField(c)) ? kFlagPassThroughSize : 0;
}

}  // namespace

Panel ShowPanel(Host& host, const std::wstring& folder) {
  Panel panel;
  panel.folder = folder;
  panel.columns = PanelColumns(host);
  std::wstring base = folder;
  if (!base.empty() && base.back() != L'\\') base += L'\\';
  WIN32_FIND_DATAW fd;
  win::FindHandle find(FindFirstFileW((base + L"*").c_str(), &fd));
  if (find) {
    do {
      std::wstring name = fd.cFileName;
      if (name == L"." || name == L"..") continue;
      Row r;
      r.name = name;
      r.path = base + name;
      r.folder = (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      r.size = (ULONGLONG(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow;
      panel.rows.push_back(std::move(r));
    } while (FindNextFileW(find.get(), &fd));
  }
  // Folders first, then by name, as file managers list them.
  std::sort(panel.rows.begin(), panel.rows.end(), [](const Row& a, const Row& b) {
    if (a.folder != b.folder) return a.folder;
    return lstrcmpiW(a.name.c_str(), b.name.c_str()) < 0;
  });
  // The cells get their final number here, before any job is queued. Jobs hold pointers to cells,
  // which a later resize would leave dangling.
  for (auto& row : panel.rows) row.cells.resize(panel.columns.size());

  for (size_t r = 0; r < panel.rows.size(); ++r) {
    for (size_t c = 0; c < panel.columns.size(); ++c) {
      Row& row = panel.rows[r];
      const Column& col = panel.columns[c];
      int flags = kFlagDelayIfSlow | CellFlags(host, col);
      row.cells[c] = AskCell(host, row.path, col.field, flags, row.size);
      int first = row.cells[c].result;
      if (first == kResultDelayed || (first == kResultOnDemand && host.options.reaskOnDemand)) {
        Cell* cell = &row.cells[c];
        std::wstring path = row.path;
        // Without kFlagDelayIfSlow, so the second request does not offer the plugin to put the
        // answer off.
        int field = col.field, later = CellFlags(host, col);
        ULONGLONG size = row.size;
        Host* hp = &host;
        // Path, field, flags and size are copied, but the host and the cell are reached by
        // pointer. Both must stay in place until the WaitIdle below.
        host.worker->Push([=] {
          Cell again = AskCell(*hp, path, field, later, size);
          cell->result = again.result;
          cell->text = again.text;
          cell->reasks++;
        });
      }
    }
  }
  WaitIdle(*host.worker);
  return panel;
}

void SortPanel(Host& host, Panel& panel, int field) {
  // This value means that the field is not among the columns: the rows are still sorted by it, but
  // its values are not stored.
  size_t col = panel.columns.size();
  for (size_t c = 0; c < panel.columns.size(); ++c)
    if (panel.columns[c].field == field) col = c;
  int order = host.api.getDefaultSortOrder(field);
  panel.sortField = field;
  panel.sortOrder = order;
  std::vector<std::wstring> keys(panel.rows.size());
  for (size_t r = 0; r < panel.rows.size(); ++r) {
    Cell c = AskCell(host, panel.rows[r].path, field, 0, panel.rows[r].size);
    keys[r] = c.text;
    if (col < panel.columns.size()) {
      panel.rows[r].cells[col].result = c.result;
      panel.rows[r].cells[col].text = c.text;
    }
  }
  // Sorts positions instead of rows, so that keys[r] keeps matching panel.rows[r] during the sort.
  std::vector<size_t> idx(panel.rows.size());
  for (size_t i = 0; i < idx.size(); ++i) idx[i] = i;
  std::stable_sort(idx.begin(), idx.end(), [&](size_t a, size_t b) {
    int cmp = keys[a].compare(keys[b]);
    // A negative order sorts downwards by swapping the test, not by reversing the result, so rows
    // with equal keys keep their earlier order either way.
    return order < 0 ? cmp > 0 : cmp < 0;
  });
  std::vector<Row> sorted;
  for (size_t i : idx) sorted.push_back(std::move(panel.rows[i]));
  panel.rows = std::move(sorted);
}

void Stop(Host& host, const std::wstring& path) {
  std::wstring p = path;
  host.api.stopGetValueW(p.data());
}

void Unloading(Host& host) {
  // No job may still be inside the plugin when it is told to unload. A closed host has no worker
  // to wait for.
  if (host.worker) WaitIdle(*host.worker);
  host.api.pluginUnloading();
}

}  // namespace hostsim
