#pragma once
// The soak's folder tree and the thread that keeps changing it.
//
//   ROOT\plugin\                    KALIMO.dll and Kalimo.ini
//   ROOT\trash\                     what the changer deletes goes here first
//   ROOT\outside\                   never listed: its dates must never change
//   ROOT\tree\stable\...            never changed: every answer for it is known
//   ROOT\tree\busy\d0..\...         files created, written, deleted, held;
//                                   folders renamed, re-dated and held
//   ROOT\tree\budget\b0..\          more files than any walk may count, each
//                                   folder dated after its content: a walk
//                                   cut short must never move it earlier
//   ROOT\tree\deep\                 made at the end for the walk the unload
//                                   interrupts
//
// Only the changer and the plugin's date writes move folder times in the
// tree; the changer notes every folder time it moved, so that its changes
// are told apart from the plugin's.
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "KalimoProcs/handle_win.h"
#include "date_ledger.h"

namespace soak {

struct SoakTree {
  std::wstring root, plugin, trash, outside, tree, stable, busy, budget, deep;
  std::vector<std::wstring> stableItems;    // every item below stable, and stable itself
  std::vector<std::wstring> budgetFolders;  // b0.. below budget
  std::vector<std::wstring> holdable;       // files the changer holds open now and then
};

// Entries of a budget folder: more than the largest file budget of the soak's settings.
inline constexpr int kBudgetFolderFiles = 40;

// Makes the tree below `root` (which must exist and be empty).
bool BuildTree(const std::wstring& root, SoakTree& tree, std::string& error);

// The folder the unload interrupts: many subfolders whose dates all need moving.
// Returns how many date writes a whole walk of it makes.
int BuildDeepTree(const SoakTree& tree);

// Every folder below `root` and `root` itself, keyed by FolderKey with the
// times its parent's listing shows (the root's own read directly). A
// listing that a date write holds up for a moment is tried again.
FolderSnapshot SnapshotFolders(const SoakTree& tree, const std::wstring& root);

// A folder's times now, as a snapshot shows them.
bool ReadTimes(const std::wstring& folder, FolderTimes& times);

// What the changer holds open now: a request for `path` that began and
// ended under one `generation` ran wholly while the file was held.
struct HeldFile {
  std::mutex mutex;
  std::wstring path;
  uint64_t generation = 0;
};

struct ChangeCounts {
  std::atomic<uint64_t> created{0}, written{0}, deleted{0}, renamed{0}, redated{0}, held{0}, heldFolders{0};
};

// The third thread: changes the busy part of the tree until `stop` is set.
struct Changer {
  const SoakTree& tree;
  HeldFile& held;
  ChangeCounts& counts;
  std::mt19937 rng;
  win::FileHandle heldFile;   // a holdable file open without sharing
  win::FileHandle heldFolder; // a busy folder open, so its date cannot be written
  int holdFor = 0, holdFolderFor = 0;
  uint64_t nameCounter = 0;
  // The folders whose times the changes moved, with the times read right
  // after each change; the caller takes them away.
  std::vector<OwnChange> own = {};
};
void ChangeOnce(Changer& changer);
void ReleaseHolds(Changer& changer);

// The folders below `dir` (recursively) and the files directly in one of them.
std::vector<std::wstring> ListFolders(const std::wstring& dir);
struct ListedItem {
  std::wstring name;
  bool folder = false;
};
std::vector<ListedItem> ListFolder(const std::wstring& dir);

}  // namespace soak
