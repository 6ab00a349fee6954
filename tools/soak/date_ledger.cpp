#include "date_ledger.h"

namespace soak {

namespace {

using freshness::JournalEntry;

constexpr size_t kExamples = 10;

// Whether the disk shows what the line wrote. The creation time counts only
// where the line changed it: a file system that keeps no creation time of
// its own moves it with every write.
bool ShowsAfter(const FolderTimes& disk, const JournalEntry& e) {
  return disk.lastWrite == e.lastWriteAfter && (!freshness::WroteCreation(e) || disk.creation == e.creationAfter);
}

FolderTimes BeforeOf(const JournalEntry& e) { return {e.creationBefore, e.lastWriteBefore}; }

std::string Times(const FolderTimes& t) {
  return freshness::FormatFileTime(t.lastWrite) + " (creation " + freshness::FormatFileTime(t.creation) + ")";
}

std::string LineText(const JournalEntry& e) {
  return text::ToUtf8(e.folder) + " " + Times(BeforeOf(e)) + " -> " + Times({e.creationAfter, e.lastWriteAfter});
}

void Note(LedgerFigures& f, const std::string& what) {
  if (f.examples.size() < kExamples) f.examples.push_back(what);
}

// What happened to one folder around the new snapshot.
struct Events {
  std::vector<size_t> earlierLines, lines;  // indexes into the previous and the new checkpoint's lines
  std::vector<FolderTimes> earlierOwn, own;
};

std::map<text::Text, Events> Index(const Checkpoint& prev, const Checkpoint& next) {
  std::map<text::Text, Events> out;
  for (size_t i = 0; i < prev.lines.size(); ++i) out[prev.lines[i].folder].earlierLines.push_back(i);
  for (size_t i = 0; i < next.lines.size(); ++i) out[next.lines[i].folder].lines.push_back(i);
  for (const OwnChange& c : prev.own) out[c.folder].earlierOwn.push_back(c.after);
  for (const OwnChange& c : next.own) out[c.folder].own.push_back(c.after);
  return out;
}

const FolderTimes* Find(const FolderSnapshot& s, const text::Text& key) {
  auto it = s.find(key);
  return it == s.end() ? nullptr : &it->second;
}

// Every folder that changed between the two snapshots ends on times someone recorded.
void CheckChanges(const Checkpoint& prev, const Checkpoint& next, const std::map<text::Text, Events>& index,
                  LedgerFigures& f) {
  static const Events kNone;
  for (const auto& [key, now] : next.folders) {
    const FolderTimes* was = Find(prev.folders, key);
    if (!was || *was == now) continue;
    ++f.foldersChanged;
    auto it = index.find(key);
    const Events& ev = it == index.end() ? kNone : it->second;
    bool byLine = false;
    for (size_t i : ev.earlierLines) byLine = byLine || ShowsAfter(now, prev.lines[i]);
    for (size_t i : ev.lines) byLine = byLine || ShowsAfter(now, next.lines[i]);
    bool byOwn = false;
    for (const FolderTimes& t : ev.own) byOwn = byOwn || t == now;
    if (byLine) {
      ++f.changedByPlugin;
    } else if (byOwn) {
      ++f.changedByOwn;
    } else {
      ++f.changedUnrecorded;
      Note(f, "times changed with no journal line: " + text::ToUtf8(key) + " " + Times(*was) + " -> " + Times(now));
    }
  }
}

// The new lines start from times their folder had: the previous snapshot's,
// or what a change since (a line, or one of the soak's own) left.
void CheckBefore(const Checkpoint& prev, const Checkpoint& next, const std::map<text::Text, Events>& index,
                 LedgerFigures& f) {
  for (size_t i = 0; i < next.lines.size(); ++i) {
    const JournalEntry& e = next.lines[i];
    const FolderTimes* was = Find(prev.folders, e.folder);
    if (!was) continue;  // not seen then: nothing to hold the line to
    const FolderTimes before = BeforeOf(e);
    const Events& ev = index.at(e.folder);
    bool had = before == *was;
    for (const FolderTimes& t : ev.own) had = had || before == t;
    for (size_t j : ev.earlierLines) had = had || ShowsAfter(before, prev.lines[j]);
    for (size_t j : ev.lines) had = had || (j < i && ShowsAfter(before, next.lines[j]));
    if (!had) {
      ++f.beforeNotOnDisk;
      Note(f, "a journal line starts from times the folder did not have (it had " + Times(*was) + "): " + LineText(e));
    }
  }
}

// The previous checkpoint's lines show on disk in its snapshot or the new
// one, unless the folder changed again first or is gone.
void CheckAfter(const Checkpoint& prev, const Checkpoint& next, const std::map<text::Text, Events>& index,
                LedgerFigures& f) {
  for (size_t i = 0; i < prev.lines.size(); ++i) {
    const JournalEntry& e = prev.lines[i];
    const FolderTimes* then = Find(prev.folders, e.folder);
    const FolderTimes* now = Find(next.folders, e.folder);
    const bool shown = (then && ShowsAfter(*then, e)) || (now && ShowsAfter(*now, e));
    if (!shown && !now) {
      ++f.linesUnseen;
      continue;
    }
    ++f.linesChecked;
    const Events& ev = index.at(e.folder);
    bool overtaken = !ev.lines.empty() || !ev.earlierOwn.empty() || !ev.own.empty();
    for (size_t j : ev.earlierLines) overtaken = overtaken || j > i;
    if (shown) {
      ++f.linesShown;
    } else if (overtaken) {
      ++f.linesOvertaken;
    } else {
      ++f.afterNeverShown;
      Note(f, "a journal line's times never showed on disk (it shows " + Times(*now) + "): " + LineText(e));
    }
  }
}

}  // namespace

void AddCheckpoint(DateLedger& ledger, Checkpoint next, LedgerFigures& figures) {
  if (ledger.previous) {
    const Checkpoint& prev = *ledger.previous;
    const std::map<text::Text, Events> index = Index(prev, next);
    CheckChanges(prev, next, index, figures);
    CheckBefore(prev, next, index, figures);
    CheckAfter(prev, next, index, figures);
  }
  ledger.previous = std::move(next);
}

void FinishLedger(DateLedger& ledger, LedgerFigures& figures) {
  if (!ledger.previous) return;
  // The same moment again: nothing changed, and the lines must show already.
  Checkpoint again{ledger.previous->folders, {}, {}};
  AddCheckpoint(ledger, std::move(again), figures);
  ledger.previous.reset();
}

text::Text FolderKey(text::TextView busy, text::TextView path) {
  if (path.size() <= busy.size() + 1 || path.substr(0, busy.size()) != busy || path[busy.size()] != u'\\')
    return text::Text(path);
  const text::TextView rest = path.substr(busy.size() + 1);
  const size_t end = std::min(rest.find(u'\\'), rest.size());
  const text::TextView top = rest.substr(0, end);
  if (!text::EndsWith(top, u"_r")) return text::Text(path);
  text::Text key(path.substr(0, busy.size() + 1));
  key += top.substr(0, top.size() - 2);
  key += rest.substr(end);
  return key;
}

}  // namespace soak
