#pragma once
// Where a request's time goes: the plugin's step marks
// (KalimoProcs/step_marks.h) timed while a benchmark drives the plugin linked
// into it. A mark ends the step it names; the interval since the previous
// mark, or since the call began, is that step's. The sink reads the clock
// first and again last, so its own bookkeeping falls in no step; what is
// left of it per mark is measured (MarkCostNs) and taken off each step.
//
// Rows go to standard output as lines that begin with "step| ", which
// scripts/bench.sh gathers into the breakdown table.
#include <cstring>
#include <string>
#include <vector>

#include "KalimoProcs/step_marks.h"
#include "bench_util.h"

namespace bench {

struct StepTotals {
  struct Step {
    const char* name;
    uint64_t ticks = 0;
    uint64_t marks = 0;
  };
  std::vector<Step> steps;  // in the order first met
  uint64_t calls = 0;
  double bareNs = 0;  // bare attribute queries timed beside the calls, summed

  void Add(const char* name, uint64_t ticks) {
    for (Step& s : steps)
      if (s.name == name || std::strcmp(s.name, name) == 0) {
        s.ticks += ticks;
        ++s.marks;
        return;
      }
    steps.push_back({name, ticks, 1});
  }
};

namespace stepclock {
inline StepTotals* g_into = nullptr;
inline uint64_t g_last = 0;
inline void Sink(const char* name) {
  const uint64_t now = FineClock::Now();
  if (g_into) g_into->Add(name, now - g_last);
  g_last = FineClock::Now();
}
}  // namespace stepclock

// Times one call of `call` into `into`, step by step.
template <typename Call>
void TimeSteps(StepTotals& into, Call&& call) {
  stepclock::g_into = &into;
  stepclock::g_last = FineClock::Now();
  call();
  stepclock::Sink("return to the host");
  stepclock::g_into = nullptr;
  ++into.calls;
}

// What a mark adds to the step it ends, with the sink installed.
inline double MarkCostNs() {
  StepTotals scratch;
  constexpr int kMarks = 20000;
  stepclock::g_into = &scratch;
  stepclock::g_last = FineClock::Now();
  for (int i = 0; i < kMarks; ++i) stepmarks::Mark("mark");
  stepclock::g_into = nullptr;
  return Fine().Ns(scratch.steps.empty() ? 0 : scratch.steps[0].ticks) / kMarks;
}

// One line of the breakdown: the in-process total per call beside the bare
// query, and every step that takes 0.05 us or more per call, in the order the
// request met them.
inline void PrintSteps(const std::string& figure, const StepTotals& t, double markCostNs) {
  if (t.calls == 0) return;
  const double calls = double(t.calls);
  double total = 0, query = 0;
  std::string detail;
  for (const StepTotals::Step& s : t.steps) {
    double ns = (Fine().Ns(s.ticks) - markCostNs * double(s.marks)) / calls;
    if (ns < 0) ns = 0;
    total += ns;
    if (std::strcmp(s.name, "attribute query") == 0) query = ns;
    if (ns < 50) continue;
    if (!detail.empty()) detail += "; ";
    detail += std::string(s.name) + " " + Format("%.2f", ns / 1000);
  }
  std::printf("step| %s | %s | %s | %s | %s |\n", figure.c_str(), Duration(total).c_str(),
              Duration(t.bareNs / calls).c_str(), query > 0 ? Duration(total - query).c_str() : "", detail.c_str());
  std::fflush(stdout);
}

}  // namespace bench
