#pragma once
// How the stand-in behaves (the versions it reports, its status answers, when
// and how it replies, the fault it injects) and the texts that change it: the
// command line at start, and commands at run time (standard input or the
// control message). One grammar serves both, so every option can be switched
// while the program runs.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "records.h"

namespace evstub {

// The window property that carries Behaviour::ownerIntegrity.
constexpr char16_t kOwnerIntegrityProperty[] = u"KalimoOwnerIntegrity";

struct Behaviour {
  uint32_t major = 1, minor = 4, revision = 1;
  bool dbNotLoaded = false;      // status 401 answers 0
  bool noFolderSizes = false;    // status 411 answers 0
  bool replyInsideSend = false;  // reply while the client's query send is still running
  uint32_t delayMs = 0;          // before each reply
  bool noReply = false;          // accept queries, never reply
  uint32_t replies = 1;          // replies sent per query (2: the same reply twice)
  FaultSpec fault;
  ReplyValues values;
  // The integrity level the window claims for its owner (0: none). Only a
  // test's own stand-in for the system's answer reads it: the plugin asks the
  // system, never the service.
  uint32_t ownerIntegrity = 0;
  uint64_t seed = 1;  // random replies: the n-th one uses seed + n
};

// Sets one key ("delay", "fault", ...); `value` may be empty for the switches,
// which then turn on. False with a reason for an unknown key or a bad value.
bool ApplySetting(Behaviour& b, std::u16string_view key, std::u16string_view value, std::string& error);

// One line describing every setting, in the grammar ApplySetting reads.
std::string Describe(const Behaviour& b);
// The fault as the "fault" setting names it ("none", "short=19", ...).
std::string DescribeFault(const FaultSpec& f);

struct StubOptions {
  std::vector<std::u16string> roots;
  std::u16string instance;  // empty: the unnamed service
  std::u16string logPath;
  std::u16string dumpDir;  // every reply's bytes go to a file of their own here
  uint32_t hangAtStartMs = 0;
  bool help = false;
  Behaviour behaviour;
};

// Arguments without the program name. Switches are "--key"; other settings
// "--key VALUE"; anything not starting with "--" is a folder to index.
bool ParseCommandLine(const std::vector<std::u16string>& args, StubOptions& out, std::string& error);

enum class CommandKind { Set, Reindex, Hang, Status, Quit, Help, Ping };

struct Command {
  CommandKind kind = CommandKind::Ping;
  std::u16string key, value;  // Set
  uint32_t ms = 0;            // Hang
};

// "reindex", "hang MS", "status", "quit", "help", "ping", or "KEY [VALUE]"
// (also written "set KEY [VALUE]"). A setting is checked here, so an
// accepted command always applies.
bool ParseCommand(std::u16string_view line, Command& out, std::string& error);

// The service window's class for an instance name.
std::u16string WindowClassFor(std::u16string_view instance);

extern const char kUsage[];

}  // namespace evstub
