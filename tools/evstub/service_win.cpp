/*
 * Runs a never-shown window that answers status numbers, search queries and control commands.
 * StartService builds the index and creates the window, and WindowProc then hands messages to
 * Status, AnswerQuery or Control. AnswerQuery turns request bytes into reply bytes and either
 * sends them at once or parks them in the pending map, from which SendPending takes them on a
 * posted message or a timer. Parked replies therefore leave only while the thread runs its message
 * loop. SubmitCommand enters through the same window, so that commands and queries share one
 * ServiceState without a lock.
 */
#include "service_win.h"

#include <cstdio>
#include <map>

#include "traffic_log_win.h"
#include "walk_win.h"

namespace evstub {
namespace {

constexpr UINT kSendPendingReply = WM_APP + 1;  // wParam: pending reply id
// How long a reply send may wait for a client that stopped pumping messages.
constexpr UINT kReplySendTimeoutMs = 5000;

// Owns its bytes, because a parked reply outlives the WM_COPYDATA call it answers, and the
// sender's buffer is valid only during that call.
struct PendingReply {
  HWND to = nullptr;
  ULONG_PTR code = 0;
  std::vector<uint8_t> bytes;
};

// The program's one service: its settings, index and replies not sent yet.
// Touched only by the window's thread.
struct ServiceState {
  StubOptions options;
  Behaviour behaviour;
  Index index;
  HWND window = nullptr;
  // Also shifts the fault seed: with seed 7 the first three replies are damaged with 7, 8 and 9.
  uint64_t repliesBuilt = 0;
  // One number serves as map key, timer id and message parameter. It starts at 1 because a timer
  // id must not be zero.
  UINT_PTR nextReplyId = 1;
  std::map<UINT_PTR, PendingReply> pending;
};

// Null until StartService has registered the class. Messages that arrive inside CreateWindowExW
// still go to DefWindowProcW, since state.window is assigned only after that call returns.
ServiceState* service = nullptr;

// The digits are a minimum width: Hex(0x2A, 8) gives 0x0000002A, and a longer value is printed in
// full.
std::string Hex(uint64_t v, int digits) {
  char buf[24];
  snprintf(buf, sizeof buf, "0x%0*llX", digits, static_cast<unsigned long long>(v));
  return buf;
}

void Reindex(ServiceState& s) {
  std::vector<std::string> problems;
  s.index = WalkRoots(s.options.roots, problems);
  for (const std::string& p : problems) LogLine("index: " + p);
  size_t folders = 0;
  for (const Item& item : s.index.items) folders += item.flags & kItemFolder;
  LogLine("index: " + std::to_string(s.index.items.size()) + " items, " + std::to_string(folders) + " folders");
}

// The reply's bytes in a file of their own, named by this process, the
// reply's number, request flags, sort code and fault: material for tests and
// fuzzing.
void DumpReply(const ServiceState& s, const Request& req, const std::vector<uint8_t>& bytes) {
  char name[96];
  snprintf(name, sizeof name, "\\%lu-%04llu-flags%02X-sort%u-", GetCurrentProcessId(),
           static_cast<unsigned long long>(s.repliesBuilt), unsigned(req.requestFlags), unsigned(req.sort));
  std::string fault = DescribeFault(s.behaviour.fault);
  for (char& c : fault)
    if (c == '=') c = '_';
  std::u16string path = s.options.dumpDir;
  for (char c : std::string(name) + fault + ".bin") path += char16_t(c);
  HANDLE h = CreateFileW(reinterpret_cast<const wchar_t*>(path.c_str()), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    LogLine("cannot write " + Utf8(path));
    return;
  }
  DWORD written = 0;
  WriteFile(h, bytes.data(), DWORD(bytes.size()), &written, nullptr);
  CloseHandle(h);
}

// Client windows are 32-bit values, sign-extended to a full handle.
HWND WindowFromLow32(uint32_t low) { return reinterpret_cast<HWND>(static_cast<LONG_PTR>(static_cast<int32_t>(low))); }

// Sends the same bytes behaviour.replies times: 0 sends nothing, 2 delivers the reply twice. The
// count is read while sending, so a setting changed after the reply was built still applies to it.
void SendReply(ServiceState& s, const PendingReply& r) {
  for (uint32_t n = 1; n <= s.behaviour.replies; ++n) {
    COPYDATASTRUCT cds{r.code, DWORD(r.bytes.size()), const_cast<uint8_t*>(r.bytes.data())};
    // Logged before sending: the client may act on the reply before the send returns.
    LogLine("reply " + std::to_string(n) + "/" + std::to_string(s.behaviour.replies) + " to=" +
            Hex(uintptr_t(r.to), 8) + " code=" + Hex(r.code, 8) + " bytes=" + std::to_string(r.bytes.size()));
    DWORD_PTR result = 0;
    // Cleared so that a timeout which sets no error code is logged as 0 and not with a leftover of
    // an earlier call.
    SetLastError(0);
    // SMTO_NORMAL lets this thread handle messages sent to it while it waits, so WindowProc can be
    // entered again from here.
    if (SendMessageTimeoutW(r.to, WM_COPYDATA, WPARAM(s.window), LPARAM(&cds), SMTO_NORMAL | SMTO_ABORTIFHUNG,
                            kReplySendTimeoutMs, &result))
      LogLine("reply " + std::to_string(n) + " returned " + std::to_string(result));
    else
      LogLine("reply " + std::to_string(n) + " failed, error " + std::to_string(GetLastError()));
  }
}

// The claimed level goes into a window property, where a test's stand-in for
// the system's answer finds it.
void ShowOwnerIntegrity(const ServiceState& s) {
  const wchar_t* name = reinterpret_cast<const wchar_t*>(kOwnerIntegrityProperty);
  // Zero removes the property instead of storing it, as GetPropW returns null for a missing
  // property and for a stored zero alike.
  if (s.behaviour.ownerIntegrity)
    SetPropW(s.window, name, reinterpret_cast<HANDLE>(uintptr_t(s.behaviour.ownerIntegrity)));
  else
    RemovePropW(s.window, name);
}

// Numbers not listed here answer 0. Only 411 looks at lParam: 2 gives 1 unless noFolderSizes is
// set, and other values give 0.
LRESULT Status(ServiceState& s, WPARAM w, LPARAM l) {
  const Behaviour& b = s.behaviour;
  LRESULT answer = 0;
  switch (w) {
    case 0: answer = b.major; break;
    case 1: answer = b.minor; break;
    case 2: answer = b.revision; break;
    case 401: answer = b.dbNotLoaded ? 0 : 1; break;
    case 411: answer = l == 2 && !b.noFolderSizes ? 1 : 0; break;
    default: break;
  }
  LogLine("status wParam=" + std::to_string(w) + " lParam=" + std::to_string(l) + " -> " + std::to_string(answer));
  return answer;
}

// Returns 0 only when the request itself does not parse; a search text of unknown syntax still
// gets 1 and a reply selected from an empty index. The order matters: item faults change the
// selection before BuildReply encodes it, byte faults change the encoded bytes, and the dump comes
// after both, so that it holds what a client would receive.
LRESULT AnswerQuery(ServiceState& s, HWND sender, const COPYDATASTRUCT& cds) {
  Request req;
  std::string error;
  // A null pointer counts as zero bytes, whatever cbData says.
  if (!ParseRequest(static_cast<const uint8_t*>(cds.lpData), cds.lpData ? cds.cbData : 0, req, error)) {
    LogLine("query refused: " + error + " -> 0");
    return 0;
  }
  LogLine("query from=" + Hex(req.replyWindow, 8) + " code=" + Hex(req.replyCode, 8) +
          " search-flags=" + std::to_string(req.searchFlags) + " first=" + std::to_string(req.firstResult) +
          " max=" + std::to_string(req.maxResults) + " request-flags=" + Hex(req.requestFlags, 2) +
          " sort=" + std::to_string(req.sort) + " text=\"" + Utf8(req.text) + "\"" +
          (req.terminated ? "" : " (no terminator)"));
  // Unsupported bits are only logged; the query goes on and BuildReply gets the flags unmasked.
  if (req.requestFlags & ~kRequestSupported)
    LogLine("query: request flags " + Hex(req.requestFlags & ~kRequestSupported, 2) + " not served");

  Query q;
  Selection sel;
  if (ParseSearch(req.text, q, error)) {
    sel = Select(s.index, q, req.searchFlags, req.sort, req.firstResult, req.maxResults);
  } else {
    LogLine("query: unknown syntax, no items: " + error);
    sel = Select(Index{}, q, req.searchFlags, req.sort, 0, 0);
  }
  std::vector<Item> faultItems;
  sel = ApplyItemFault(sel, s.behaviour.fault, faultItems);
  // The reply goes to the window named in the request, not to the sender in wParam. In a 64-bit
  // process the value 0x80001234 becomes the handle 0xFFFFFFFF80001234.
  PendingReply reply{WindowFromLow32(req.replyWindow), req.replyCode,
                     BuildReply(sel, req.firstResult, req.requestFlags, s.behaviour.values)};
  // The counter rises before the dump, so the first file is numbered 0001 although its fault used
  // the plain seed.
  ApplyReplyFault(reply.bytes, s.behaviour.fault, s.behaviour.seed + s.repliesBuilt++);
  if (!s.options.dumpDir.empty()) DumpReply(s, req, reply.bytes);
  LogLine("answer matches=" + std::to_string(sel.total) + " items=" + std::to_string(sel.items.size()) +
          " sort=" + std::to_string(sel.sort) + " bytes=" + std::to_string(reply.bytes.size()) +
          (s.behaviour.fault.kind == ReplyFault::None ? "" : " damaged"));
  if (sender && sender != reply.to) LogLine("query: wParam names another window than the request");

  const Behaviour& b = s.behaviour;
  // The sender still gets 1, and the dump and the counter have already moved on; only the sending
  // is left out.
  if (b.noReply) {
    LogLine("reply withheld (no-reply)");
  } else if (b.replyInsideSend) {
    if (b.delayMs) Sleep(b.delayMs);  // the client's send waits meanwhile
    SendReply(s, reply);
  } else {
    // As the real service: the reply follows once the client's send returned.
    UINT_PTR id = s.nextReplyId++;
    // Stored before the timer or message is set up, as both carry nothing but the id.
    s.pending[id] = std::move(reply);
    // Replies can overtake each other: if one waits 200 ms and the delay is then set to 0, the
    // next query's reply leaves first.
    if (b.delayMs)
      SetTimer(s.window, id, b.delayMs, nullptr);
    else
      PostMessageW(s.window, kSendPendingReply, id, 0);
  }
  return 1;
}

void SendPending(ServiceState& s, UINT_PTR id) {
  auto it = s.pending.find(id);
  if (it == s.pending.end()) return;
  // Taken out of the map before sending, because a query handled during the send may add an entry
  // of its own. An id whose reply is gone is ignored above.
  PendingReply reply = std::move(it->second);
  s.pending.erase(it);
  SendReply(s, reply);
}

LRESULT Control(ServiceState& s, const COPYDATASTRUCT& cds) {
  // cbData counts bytes, two for each UTF-16 unit, so 9 bytes give 4 units and the odd one is
  // dropped.
  std::u16string line(static_cast<const char16_t*>(cds.lpData), cds.lpData ? cds.cbData / 2 : 0);
  while (!line.empty() && (line.back() == u'\0' || line.back() == u'\n' || line.back() == u'\r')) line.pop_back();
  Command cmd;
  std::string error;
  if (!ParseCommand(line, cmd, error)) {
    LogLine("command \"" + Utf8(line) + "\" refused: " + error);
    return 0;
  }
  LogLine("command \"" + Utf8(line) + "\"");
  switch (cmd.kind) {
    case CommandKind::Set:
      ApplySetting(s.behaviour, cmd.key, cmd.value, error);
      ShowOwnerIntegrity(s);
      LogLine("settings: " + Describe(s.behaviour));
      break;
    case CommandKind::Reindex:
      Reindex(s);
      break;
    case CommandKind::Hang:
      // The sender is released first, so that the hang has begun by the time
      // its send returns.
      ReplyMessage(1);
      LogLine("hanging for " + std::to_string(cmd.ms) + " ms");
      // Blocks the window's thread on purpose: status requests, queries and parked replies wait
      // until the sleep ends.
      Sleep(cmd.ms);
      LogLine("hang over");
      break;
    case CommandKind::Status:
      LogLine("settings: " + Describe(s.behaviour) + "; index: " + std::to_string(s.index.items.size()) + " items");
      break;
    case CommandKind::Help:
      LogLine(kUsage);
      break;
    case CommandKind::Quit:
      // WM_DESTROY is handled before this returns. It only posts the quit message, so the command
      // is still answered with 1.
      DestroyWindow(s.window);
      break;
    // The answer alone is the effect: it shows that the window's thread is handling messages
    // again.
    case CommandKind::Ping:
      break;
  }
  return 1;
}

LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  ServiceState* s = service;
  if (!s || hwnd != s->window) return DefWindowProcW(hwnd, msg, w, l);
  switch (msg) {
    case kStatusMessage:
      return Status(*s, w, l);
    case WM_COPYDATA: {
      const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(l);
      if (!cds) return 0;
      if (cds->dwData == kQueryDataCode) return AnswerQuery(*s, reinterpret_cast<HWND>(w), *cds);
      if (cds->dwData == kControlDataCode) return Control(*s, *cds);
      LogLine("copy data with code " + Hex(cds->dwData, 8) + " and " + std::to_string(cds->cbData) +
              " bytes ignored -> 0");
      return 0;
    }
    case kSendPendingReply:
      SendPending(*s, UINT_PTR(w));
      return 0;
    case WM_TIMER:
      // A window timer fires repeatedly until killed, while its id stands for a single reply.
      KillTimer(hwnd, UINT_PTR(w));
      SendPending(*s, UINT_PTR(w));
      return 0;
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_DESTROY:
      // Properties a program has added must be removed before their window is gone.
      RemovePropW(hwnd, reinterpret_cast<const wchar_t*>(kOwnerIntegrityProperty));
      LogLine("window closed");
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(hwnd, msg, w, l);
  }
}

}  // namespace

bool StartService(const StubOptions& options) {
  // Static because WindowProc reaches it through the service pointer for as long as the window
  // lives.
  static ServiceState state;
  state.options = options;
  state.behaviour = options.behaviour;
  // Done before the window exists, so a client that finds the window also finds a filled index.
  Reindex(state);

  std::u16string cls = WindowClassFor(options.instance);
  const wchar_t* clsW = reinterpret_cast<const wchar_t*>(cls.c_str());
  // Looks across processes. RegisterClassExW would not notice another running service, since its
  // classes belong to one process.
  if (FindWindowW(clsW, nullptr)) {
    LogLine("another window of class " + Utf8(cls) + " exists; not starting");
    return false;
  }
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = WindowProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = clsW;
  if (!RegisterClassExW(&wc)) {
    LogLine("cannot register the window class, error " + std::to_string(GetLastError()));
    return false;
  }
  service = &state;
  // A top-level window (never shown): clients find it with FindWindowW,
  // which does not see message-only windows.
  state.window = CreateWindowExW(0, clsW, L"Kalimo stand-in search service", WS_OVERLAPPED, 0, 0, 0, 0, nullptr,
                                 nullptr, wc.hInstance, nullptr);
  if (!state.window) {
    LogLine("cannot create the window, error " + std::to_string(GetLastError()));
    return false;
  }
  ShowOwnerIntegrity(state);
  LogLine("ready class=" + Utf8(cls) + " window=" + Hex(uintptr_t(state.window), 8) + " " + Describe(state.behaviour));
  return true;
}

// SendMessageW returns only after the window's thread has answered, so the caller's text can be
// passed without a copy. Without a window the command is dropped silently. A hang command returns
// early, at its ReplyMessage.
void SubmitCommand(const std::u16string& line) {
  HWND window = service ? service->window : nullptr;
  if (!window) return;
  COPYDATASTRUCT cds{kControlDataCode, DWORD(line.size() * 2), const_cast<char16_t*>(line.data())};
  SendMessageW(window, WM_COPYDATA, 0, LPARAM(&cds));
}

}  // namespace evstub
