// Both host threads ask the same cells thousands of times while refreshes
// reload a changing settings file. No crash, no deadlock, and every answer is
// one that the plugin gives for that cell when asked by one thread alone.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <set>
#include <thread>

#include "KalimoProcs/calendar.h"
#include "freshness/item_probes.h"
#include "support/e2e_support.h"

namespace {

using namespace plugin;  // the host interface's numbers

// The fields the value pipeline answers: 0 to 6.
constexpr int kPipelineFields = kFieldUpdateDirsOnly + 1;

struct Request {
  int item, field, flags;
  bool operator<(const Request& o) const {
    return std::tie(item, field, flags) < std::tie(o.item, o.field, o.flags);
  }
};
using Answers = std::map<Request, std::set<std::pair<int, std::wstring>>>;

const wchar_t* const kItems[] = {L"readme.txt", L"notes.md", L"Makefile", L"src", L"docs"};

// Two settings files that differ in every text the columns show.
std::string Variant(int v) {
  return e2e::DefaultIniWith({
      {u"Options", u"ReloadIniOnCtrlR", u"1"},
      {u"Process Directories", u"ProcessDirsOnDemand", u"0"},
      {u"Age Field (Mode Switch)", u"ModeCurrent", v ? u"3" : u"1"},
      {u"Age Field (Mode Switch)", u"ModeResetWhenDirChanged", u"0"},
      {u"Process Directories", u"UptodateStatusCalculating", v ? u"~_" : u"\u00B7_"},
      {u"Type Field", u"GroupedStrRaised", v ? u"#__" : u"\u00B7__"},
      {u"FileGroups", u"03", v ? u".md" : u".txt"},
      {u"FileGroups", u"03_name", v ? u"Markdown" : u"Texts"},
      {u"DirGroups", u"02", v ? u"docs" : u"src"},
  });
}

struct Tree {
  wintest::TempDir dir;
  Tree() {
    daystamp::DayStamp when;
    calendar::Compose({2020, 5, 6, 13, 45, 0, 0}, when);
    int64_t ticks = freshness::DayStampToFileTime(when);
    for (const wchar_t* name : kItems) {
      std::wstring p = dir / name;
      if (name[0] == L's' || name[0] == L'd')
        wintest::MakeDir(p);
      else
        wintest::WriteFileBytes(p, "x");
      wintest::SetFileTicks(p, ticks, ticks);
    }
  }
  std::wstring Path(int item) const { return dir / kItems[item]; }
};

void Record(Answers& answers, const Request& r, const hostsim::Cell& c) { answers[r].insert({c.result, c.text}); }

// What one thread alone sees: flag-1 requests on the main thread and plain
// ones from the background thread, in both orders, so that cached and fresh
// answers are both known.
void SingleThreadedAnswers(const Tree& tree, int variant, Answers& answers) {
  e2e::PluginInstall install(Variant(variant).c_str());
  e2e::LiveHost live(install);
  hostsim::Notify(live.host, kStateReadNewDir, tree.dir.path);
  for (int round = 0; round < 2; ++round) {
    for (int item = 0; item < 5; ++item)
      for (int field = 0; field < kPipelineFields; ++field) {
        Request r{item, field, kFlagDelayIfSlow};
        Record(answers, r, hostsim::AskCell(live.host, tree.Path(item), field, kFlagDelayIfSlow));
      }
    std::thread background([&] {
      for (int item = 0; item < 5; ++item)
        for (int field = 0; field < kPipelineFields; ++field) {
          Request r{item, field, 0};
          Record(answers, r, hostsim::AskCell(live.host, tree.Path(item), field, 0));
        }
    });
    background.join();
  }
}

TEST(Concurrency, BothHostThreadsAndReloadsGiveOnlySingleThreadedAnswers) {
  Tree tree;
  Answers allowed;
  SingleThreadedAnswers(tree, 0, allowed);
  SingleThreadedAnswers(tree, 1, allowed);
  // A burst of background age requests arms the first-display delay, which
  // then answers one flag-1 age request with an empty delayed text.
  for (int item = 0; item < 5; ++item)
    for (int field : {kFieldAge, kFieldAgeUpdateDirs})
      allowed[{item, field, kFlagDelayIfSlow}].insert({kResultDelayed, L""});

  e2e::PluginInstall install(Variant(0).c_str());
  e2e::LiveHost live(install);
  hostsim::Notify(live.host, kStateReadNewDir, tree.dir.path);

  // Both threads make thousands of requests, however the scheduler shares them out.
  constexpr int kRounds = 5000;
  constexpr int kBackgroundRounds = 5000;
  std::atomic<bool> done{false};
  std::atomic<int> backgroundRequests{0};
  Answers seenBackground, seenMain;
  std::thread background([&] {
    unsigned x = 12345;
    while (!done) {
      x = x * 1103515245 + 12345;
      Request r{int(x >> 8) % 5, int(x >> 16) % kPipelineFields, 0};
      Record(seenBackground, r, hostsim::AskCell(live.host, tree.Path(r.item), r.field, 0));
      ++backgroundRequests;
    }
  });
  unsigned y = 777;
  int i = 0;
  for (; i < kRounds || backgroundRequests < kBackgroundRounds; ++i) {
    if (i % 100 == 0) {
      install.WriteIni(Variant((i / 100) % 2));
      hostsim::Notify(live.host, kStateRefreshPressed, tree.dir.path);  // refresh: reload
      hostsim::Notify(live.host, kStateReadNewDir, tree.dir.path);
    }
    y = y * 1103515245 + 12345;
    Request r{int(y >> 8) % 5, int(y >> 16) % kPipelineFields, kFlagDelayIfSlow};
    Record(seenMain, r, hostsim::AskCell(live.host, tree.Path(r.item), r.field, kFlagDelayIfSlow));
  }
  done = true;
  background.join();

  size_t checked = 0;
  for (const Answers* seen : {&seenMain, &seenBackground})
    for (const auto& [request, results] : *seen)
      for (const auto& result : results) {
        ++checked;
        EXPECT_TRUE(allowed[request].count(result))
            << "item " << request.item << " field " << request.field << " flags " << request.flags << ": rc "
            << result.first << " text \"" << hostsim::ToUtf8(result.second) << "\"";
      }
  EXPECT_GT(checked, 70u);
  std::printf("main thread: %d requests, background thread: %d requests, %zu distinct answers checked\n", i,
              backgroundRequests.load(), checked);
}

}  // namespace
