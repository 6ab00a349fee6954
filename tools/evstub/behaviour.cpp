/*
 * Turns option and command text into a Behaviour, and a Behaviour back into text. ParseCommandLine
 * and ParseCommand both end in ApplySetting, which checks the name against kKeys and lets SetValue
 * pass the text to the parser for that field. The command line writes into the caller's options as
 * it goes, while a command is only tried on a scratch Behaviour and handed back as key and value
 * for the caller to apply. The small value parsers store a result only once the whole text has
 * passed, and no state is kept between calls.
 */
#include "behaviour.h"

namespace evstub {

// The extern declaration in behaviour.h gives this constant external linkage; a const at namespace
// scope would otherwise be local to this file. The order of the options matters to the text
// itself: "any option above from --version on" holds only while the options that work at start
// alone stand before --version.
const char kUsage[] =
    "Usage: kalimo_evstub [options] FOLDER...\n"
    "A stand-in for the desktop search service: answers its status messages and\n"
    "queries from an index of the FOLDERs, taken at start and on \"reindex\".\n"
    "Options:\n"
    "  --instance NAME          window class EVERYTHING_TASKBAR_NOTIFICATION_(NAME)\n"
    "                           instead of EVERYTHING_TASKBAR_NOTIFICATION\n"
    "  --log FILE               also write every traffic line to FILE\n"
    "  --dump-replies DIR       write every reply's bytes to DIR\\PID-NNNN-flagsXX-sortN-FAULT.bin\n"
    "  --hang MS                stop processing messages for MS ms once the window exists\n"
    "  --version X.Y.Z          version reported (default 1.4.1)\n"
    "  --db-not-loaded          answer 0 to \"database loaded\" (401)\n"
    "  --no-folder-sizes        answer 0 to \"folder sizes indexed\" (411, 2)\n"
    "  --reply-inside-send      reply while the query is still being sent (default:\n"
    "                           post to itself and reply after the send returned)\n"
    "  --delay MS               wait MS ms before replying (a timer after the send;\n"
    "                           inside the send with --reply-inside-send)\n"
    "  --no-reply               accept queries but never reply\n"
    "  --replies N              replies per query (2: the same reply twice)\n"
    "  --size-offset N          add N to every folder size reported\n"
    "  --unknown-folder-sizes   report folder sizes as -1\n"
    "  --fault NAME[=N]         damage every reply:\n"
    "        short[=N]            cut to N bytes (default 19)\n"
    "        oversize[=N]         padded with zeros to N bytes (default 8388609)\n"
    "        count-past-end       item count one more than the reply can hold\n"
    "        offset-past-end[=I]  item I's data offset leaves 7 bytes (default item 0)\n"
    "        offset-into-table[=I] item I's data offset points into the item table\n"
    "        length-past-end[=I]  item I's name length one unit more than the reply holds\n"
    "        wrong-sort[=N]       sort code N (default another known code)\n"
    "        random[=N]           N random bytes (default the true reply's length)\n"
    "        long-names[=N]       every item's name N units long (default 32767), made\n"
    "                             so by a deeper item below the true one\n"
    "        locale-twins         before every folder a twin whose name only the user's\n"
    "                             locale calls equal (\"ss\" as sharp s, else a soft hyphen\n"
    "                             after it), its size 7,000,000,000 more\n"
    "        case-twins           the same with the name in other letter case\n"
    "        none\n"
    "  --owner-integrity N      put the integrity level N (4096 low, 8192 medium,\n"
    "                           12288 high; 0 none) in the window's property\n"
    "                           KalimoOwnerIntegrity, for a test that has the plugin\n"
    "                           take the owner's level from there\n"
    "  --seed N                 seed of the random replies (default 1)\n"
    "Commands, one per line on standard input, or as UTF-16 text in a WM_COPYDATA\n"
    "with data code 0x4B455643 sent to the window (answers 1 when accepted, and\n"
    "only after the command took effect):\n"
    "  reindex                  walk the FOLDERs again\n"
    "  hang MS                  stop processing messages for MS ms\n"
    "  KEY [VALUE]              any option above from --version on, without \"--\";\n"
    "                           switches take 0 or 1 (default 1), e.g. \"delay 500\",\n"
    "                           \"fault short\", \"db-not-loaded 0\"\n"
    "  status                   print the current settings\n"
    "  ping                     do nothing (a sent ping returns once all before it is done)\n"
    "  quit                     close the window and exit\n"
    "Every status message, query, reply and command is printed as one line.\n";

namespace {

// For messages only: each UTF-16 unit outside ASCII becomes one '?', so a surrogate pair gives
// two.
std::string Narrow(std::u16string_view s) {
  std::string out;
  for (char16_t c : s) out += c < 0x80 ? char(c) : '?';
  return out;
}

// Accepts decimal digits alone: no sign, no space, no empty text. Twenty characters are enough for
// the largest 64-bit number, and leading zeros count towards them. `max` must be at least 9, or
// max - digit below would wrap around.
bool ParseUnsigned(std::u16string_view s, uint64_t max, uint64_t& out) {
  if (s.empty() || s.size() > 20) return false;
  uint64_t v = 0;
  for (char16_t c : s) {
    if (c < u'0' || c > u'9') return false;
    uint64_t digit = c - u'0';
    // Tests for overflow before multiplying, since afterwards the wrapped value would look valid.
    // With max 4294967295 and v 429496729, a next digit 5 gives the limit 429496729 and passes,
    // while 6 gives 429496728 and is refused.
    if (v > (max - digit) / 10) return false;
    v = v * 10 + digit;
  }
  out = v;
  return true;
}

// The magnitude is parsed without its sign and capped at INT64_MAX, so the negation cannot
// overflow; INT64_MIN itself is therefore refused. A lone "-" leaves an empty text, which
// ParseUnsigned rejects.
bool ParseSigned(std::u16string_view s, int64_t& out) {
  bool negative = !s.empty() && s[0] == u'-';
  uint64_t v = 0;
  if (!ParseUnsigned(negative ? s.substr(1) : s, uint64_t(INT64_MAX), v)) return false;
  out = negative ? -int64_t(v) : int64_t(v);
  return true;
}

bool ParseU32(std::u16string_view s, uint32_t& out) {
  uint64_t v = 0;
  if (!ParseUnsigned(s, UINT32_MAX, v)) return false;
  out = uint32_t(v);
  return true;
}

// An empty text means on, which is how a switch given without a value arrives from both the
// command line and a command.
bool ParseSwitch(std::u16string_view s, bool& out) {
  if (s.empty() || s == u"1") out = true;
  else if (s == u"0") out = false;
  else return false;
  return true;
}

bool ParseVersion(std::u16string_view s, Behaviour& b) {
  size_t d1 = s.find(u'.'), d2 = d1 == std::u16string_view::npos ? d1 : s.find(u'.', d1 + 1);
  if (d2 == std::u16string_view::npos) return false;
  uint32_t major = 0, minor = 0, revision = 0;
  if (!ParseU32(s.substr(0, d1), major) || !ParseU32(s.substr(d1 + 1, d2 - d1 - 1), minor) ||
      !ParseU32(s.substr(d2 + 1), revision))
    return false;
  // Stored only after all three parts have parsed, so a bad last part cannot leave a mixed
  // version.
  b.major = major, b.minor = minor, b.revision = revision;
  return true;
}

struct FaultName {
  const char16_t* name;
  ReplyFault kind;
};
// Read in both directions: ParseFault looks up the name, DescribeFault the kind. A kind without a
// row here could not be set and would be described as "?".
constexpr FaultName kFaults[] = {
    {u"none", ReplyFault::None},
    {u"short", ReplyFault::Truncate},
    {u"oversize", ReplyFault::Pad},
    {u"count-past-end", ReplyFault::CountPastEnd},
    {u"offset-past-end", ReplyFault::OffsetPastEnd},
    {u"offset-into-table", ReplyFault::OffsetIntoTable},
    {u"length-past-end", ReplyFault::LengthPastEnd},
    {u"wrong-sort", ReplyFault::WrongSort},
    {u"random", ReplyFault::Random},
    {u"long-names", ReplyFault::LongNames},
    {u"locale-twins", ReplyFault::LocaleTwins},
    {u"case-twins", ReplyFault::CaseTwins},
};

// Sizes of damaged replies stay within what a test machine can spare.
constexpr uint64_t kMaxFaultBytes = 64ull * 1024 * 1024;

// Splits at the first "=": "length-past-end=3" gives the name and the value 3, while "short" has
// no value and keeps hasValue unset, which is not the same as "short=0".
bool ParseFault(std::u16string_view s, FaultSpec& out) {
  size_t eq = s.find(u'=');
  std::u16string_view name = s.substr(0, eq);
  for (const FaultName& f : kFaults) {
    if (name != f.name) continue;
    FaultSpec spec{f.kind};
    if (eq != std::u16string_view::npos) {
      // These kinds have no number to tune, so a value is refused rather than ignored.
      if (f.kind == ReplyFault::None || f.kind == ReplyFault::CountPastEnd || f.kind == ReplyFault::LocaleTwins ||
          f.kind == ReplyFault::CaseTwins)
        return false;
      // One cap serves every kind, so item indexes and sort codes are also held to 67108864. An
      // "=" with nothing after it fails here, because an empty text is no number.
      if (!ParseUnsigned(s.substr(eq + 1), kMaxFaultBytes, spec.value)) return false;
      spec.hasValue = true;
    }
    out = spec;
    return true;
  }
  return false;
}


// Tells ParseCommandLine whether to take the next argument as the option's value. Commands do not
// consult it: there SetValue's parser decides whether an empty value will do.
enum class KeyType { Switch, Value };
struct Key {
  const char16_t* name;
  KeyType type;
};
// Has to list the same names as SetValue. A name found only here would be reported as a bad value,
// and one found only in SetValue would never get past ApplySetting.
constexpr Key kKeys[] = {
    {u"version", KeyType::Value},        {u"db-not-loaded", KeyType::Switch},
    {u"no-folder-sizes", KeyType::Switch}, {u"reply-inside-send", KeyType::Switch},
    {u"delay", KeyType::Value},          {u"no-reply", KeyType::Switch},
    {u"replies", KeyType::Value},        {u"fault", KeyType::Value},
    {u"size-offset", KeyType::Value},    {u"unknown-folder-sizes", KeyType::Switch},
    {u"seed", KeyType::Value},           {u"owner-integrity", KeyType::Value},
};

const Key* FindKey(std::u16string_view name) {
  for (const Key& k : kKeys)
    if (name == k.name) return &k;
  return nullptr;
}

// Returns false for an unparsable value as well as for a name it does not know; ApplySetting has
// ruled out the latter beforehand, so it can report a bad value.
bool SetValue(Behaviour& b, std::u16string_view key, std::u16string_view v) {
  uint64_t u = 0;
  if (key == u"version") return ParseVersion(v, b);
  if (key == u"db-not-loaded") return ParseSwitch(v, b.dbNotLoaded);
  if (key == u"no-folder-sizes") return ParseSwitch(v, b.noFolderSizes);
  if (key == u"reply-inside-send") return ParseSwitch(v, b.replyInsideSend);
  if (key == u"delay") return ParseU32(v, b.delayMs);
  if (key == u"no-reply") return ParseSwitch(v, b.noReply);
  if (key == u"replies") return ParseU32(v, b.replies);
  if (key == u"fault") return ParseFault(v, b.fault);
  if (key == u"size-offset") return ParseSigned(v, b.values.folderSizeOffset);
  if (key == u"unknown-folder-sizes") return ParseSwitch(v, b.values.unknownFolderSizes);
  if (key == u"owner-integrity") return ParseU32(v, b.ownerIntegrity);
  if (key == u"seed" && ParseUnsigned(v, UINT64_MAX, u)) {
    b.seed = u;
    return true;
  }
  return false;
}

}  // namespace

// The number appears only when one was given, so "short" is described as "short" and not with the
// default length filled in.
std::string DescribeFault(const FaultSpec& f) {
  for (const FaultName& n : kFaults)
    if (n.kind == f.kind) return Narrow(n.name) + (f.hasValue ? "=" + std::to_string(f.value) : "");
  return "?";
}

// `error` is written only on failure, and the two texts tell an unknown name from a bad value.
bool ApplySetting(Behaviour& b, std::u16string_view key, std::u16string_view value, std::string& error) {
  if (!FindKey(key)) {
    error = "unknown setting \"" + Narrow(key) + "\"";
    return false;
  }
  Behaviour changed = b;  // a bad value leaves everything as it was
  if (!SetValue(changed, key, value)) {
    error = "bad value \"" + Narrow(value) + "\" for " + Narrow(key);
    return false;
  }
  b = changed;
  return true;
}

// Key and value are joined by "=", so a fault with a number shows two of them, as in
// "fault=short=19". ParseCommand expects a space after the key instead. The tests compare this
// text, so a new setting or another order changes what they expect.
std::string Describe(const Behaviour& b) {
  auto flag = [](bool v) { return v ? "1" : "0"; };
  return "version=" + std::to_string(b.major) + "." + std::to_string(b.minor) + "." + std::to_string(b.revision) +
         " db-not-loaded=" + flag(b.dbNotLoaded) + " no-folder-sizes=" + flag(b.noFolderSizes) +
         " reply-inside-send=" + flag(b.replyInsideSend) + " delay=" + std::to_string(b.delayMs) +
         " no-reply=" + flag(b.noReply) + " replies=" + std::to_string(b.replies) + " fault=" + DescribeFault(b.fault) +
         " size-offset=" + std::to_string(b.values.folderSizeOffset) +
         " unknown-folder-sizes=" + flag(b.values.unknownFolderSizes) + " seed=" + std::to_string(b.seed) +
         " owner-integrity=" + std::to_string(b.ownerIntegrity);
}

// Adds to `out` without clearing it, so folders accumulate while a repeated setting takes its last
// value. After a false return `out` may hold the arguments that came before the bad one.
bool ParseCommandLine(const std::vector<std::u16string>& args, StubOptions& out, std::string& error) {
  for (size_t i = 0; i < args.size(); ++i) {
    std::u16string_view a = args[i];
    if (a == u"--help" || a == u"-h" || a == u"/?") {
      // Parsing goes on after a help request, so a later unknown option still makes the call fail.
      out.help = true;
      continue;
    }
    // Only two dashes mark an option; an argument with a single dash, other than -h, counts as a
    // folder.
    if (a.substr(0, 2) != u"--") {
      out.roots.emplace_back(a);
      continue;
    }
    std::u16string_view name = a.substr(2);
    const Key* key = FindKey(name);
    // These four are not in kKeys, so ApplySetting does not know them and they cannot be changed
    // as settings at run time; "hang" has a command of its own.
    bool ownOption = name == u"instance" || name == u"log" || name == u"dump-replies" || name == u"hang";
    if (!key && !ownOption) {
      error = "unknown option " + Narrow(a);
      return false;
    }
    // The order of the test matters: for the four own options `key` is null and must not be read.
    bool takesValue = ownOption || key->type == KeyType::Value;
    if (takesValue && i + 1 >= args.size()) {
      error = "option " + Narrow(a) + " needs a value";
      return false;
    }
    // The next argument is taken whatever it looks like, which lets "--size-offset -5" work. A
    // switch takes none, so a "0" after it would be read as a folder; here a switch can only be
    // turned on.
    std::u16string_view value = takesValue ? std::u16string_view(args[++i]) : std::u16string_view();
    if (name == u"instance") {
      out.instance = value;
    } else if (name == u"log") {
      out.logPath = value;
    } else if (name == u"dump-replies") {
      out.dumpDir = value;
    } else if (name == u"hang") {
      if (!ParseU32(value, out.hangAtStartMs)) {
        error = "bad value for --hang";
        return false;
      }
    } else if (!ApplySetting(out.behaviour, name, value, error)) {
      return false;
    }
  }
  // Checked after the loop because folders may stand anywhere among the options. A help request
  // needs none.
  if (out.roots.empty() && !out.help) {
    error = "no folder to index";
    return false;
  }
  return true;
}

// Splits the line into words, then tries the plain commands, then "hang MS", and treats what is
// left as a setting.
bool ParseCommand(std::u16string_view line, Command& out, std::string& error) {
  std::vector<std::u16string_view> words;
  // Runs of spaces, tabs and carriage returns separate words, so "quit\r" reads as "quit". The
  // words are views into `line` and live no longer than it does.
  for (size_t pos = 0; pos < line.size();) {
    while (pos < line.size() && (line[pos] == u' ' || line[pos] == u'\t' || line[pos] == u'\r')) ++pos;
    size_t end = pos;
    while (end < line.size() && line[end] != u' ' && line[end] != u'\t' && line[end] != u'\r') ++end;
    // Blanks at the end of the line leave an empty stretch, which is no word.
    if (end > pos) words.push_back(line.substr(pos, end - pos));
    pos = end;
  }
  if (words.empty()) {
    error = "empty command";
    return false;
  }
  // Dropped before anything else is matched, so it may precede any command. "set" alone leaves no
  // words, which is why emptiness is tested again further down.
  if (words[0] == u"set") words.erase(words.begin());
  // Clears whatever an earlier command left in the caller's object.
  out = Command{};
  struct Plain {
    const char16_t* name;
    CommandKind kind;
  };
  for (const Plain& p : {Plain{u"reindex", CommandKind::Reindex}, Plain{u"status", CommandKind::Status},
                         Plain{u"quit", CommandKind::Quit}, Plain{u"help", CommandKind::Help},
                         Plain{u"ping", CommandKind::Ping}}) {
    // A plain command must stand alone. "reindex now" falls through and is refused as an unknown
    // setting, as is "hang" without a number.
    if (words.size() == 1 && words[0] == p.name) {
      out.kind = p.kind;
      return true;
    }
  }
  if (words.size() == 2 && words[0] == u"hang") {
    out.kind = CommandKind::Hang;
    if (ParseU32(words[1], out.ms)) return true;
    error = "bad value for hang";
    return false;
  }
  if (words.empty() || words.size() > 2) {
    error = "unknown command \"" + Narrow(line) + "\"";
    return false;
  }
  // Trying the setting on default values is enough, because no parser looks at the old value: what
  // passes here also passes on the live settings.
  Behaviour scratch;
  std::u16string_view value = words.size() == 2 ? words[1] : std::u16string_view();
  if (!ApplySetting(scratch, words[0], value, error)) return false;
  out.kind = CommandKind::Set;
  // Copied into strings of the Command's own, so it outlives the line it was read from.
  out.key = words[0];
  out.value = value;
  return true;
}

// StartStub in evstub_process_win.cpp builds the same name by itself and waits for a window of
// that class, so the two must stay alike. The instance "t1" gives
// EVERYTHING_TASKBAR_NOTIFICATION_(t1).
std::u16string WindowClassFor(std::u16string_view instance) {
  std::u16string cls = u"EVERYTHING_TASKBAR_NOTIFICATION";
  if (!instance.empty()) cls += u"_(" + std::u16string(instance) + u")";
  return cls;
}

}  // namespace evstub
