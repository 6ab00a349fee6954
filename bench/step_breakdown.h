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
  std::vector<const char*> names;         // in the order first met
  std::vector<uint64_t> marks;            // per step, over all calls
  std::vector<std::vector<uint64_t>> calls;  // per call, ticks per step
  std::vector<double> bareNs;             // the baseline call timed beside each call

  void Add(const char* name, uint64_t ticks) {
    size_t i = 0;
    while (i < names.size() && names[i] != name && std::strcmp(names[i], name) != 0) ++i;
    if (i == names.size()) {
      names.push_back(name);
      marks.push_back(0);
    }
    ++marks[i];
    std::vector<uint64_t>& call = calls.back();
    if (call.size() <= i) call.resize(i + 1);
    call[i] += ticks;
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
  into.calls.emplace_back();
  stepclock::g_into = &into;
  stepclock::g_last = FineClock::Now();
  call();
  stepclock::Sink("after the last mark");
  stepclock::g_into = nullptr;
}

// What a mark adds to the step it ends, with the sink installed.
inline double MarkCostNs() {
  StepTotals scratch;
  constexpr int kMarks = 20000;
  scratch.calls.emplace_back();
  stepclock::g_into = &scratch;
  stepclock::g_last = FineClock::Now();
  for (int i = 0; i < kMarks; ++i) stepmarks::Mark("mark");
  stepclock::g_into = nullptr;
  return Fine().Ns(scratch.calls[0].empty() ? 0 : scratch.calls[0][0]) / kMarks;
}

// One line of the breakdown: the in-process total per call beside its
// baseline call (the median of those), and every step that takes 0.05 us or
// more per call, in the order the request met them. Steps are means over the
// calls; a call that took more than twice the median call (the shared
// machine stalled it) is left out, and the line says how many were.
inline void PrintSteps(const std::string& figure, const StepTotals& t, double markCostNs) {
  if (t.calls.empty()) return;
  std::vector<double> totals;
  for (const auto& call : t.calls) {
    uint64_t sum = 0;
    for (uint64_t ticks : call) sum += ticks;
    totals.push_back(Fine().Ns(sum));
  }
  const double limit = 2 * Median(totals);
  std::vector<double> perStep(t.names.size());
  size_t kept = 0;
  for (size_t c = 0; c < t.calls.size(); ++c) {
    if (totals[c] > limit) continue;
    ++kept;
    for (size_t i = 0; i < t.calls[c].size(); ++i) perStep[i] += Fine().Ns(t.calls[c][i]);
  }
  if (kept == 0) return;
  const double allCalls = double(t.calls.size());
  double total = 0, query = 0;
  std::string detail;
  for (size_t i = 0; i < t.names.size(); ++i) {
    double ns = perStep[i] / double(kept) - markCostNs * double(t.marks[i]) / allCalls;
    if (ns < 0) ns = 0;
    total += ns;
    if (std::strcmp(t.names[i], "attribute query") == 0) query = ns;
    if (ns < 50) continue;
    if (!detail.empty()) detail += "; ";
    detail += std::string(t.names[i]) + " " + Format("%.2f", ns / 1000);
  }
  const size_t dropped = t.calls.size() - kept;
  if (dropped) detail += "; (" + std::to_string(dropped) + " of " + std::to_string(t.calls.size()) + " calls stalled, left out)";
  std::printf("step| %s | %s | %s | %s | %s |\n", figure.c_str(), Duration(total).c_str(),
              Duration(Median(t.bareNs)).c_str(), query > 0 ? Duration(total - query).c_str() : "", detail.c_str());
  std::fflush(stdout);
}

}  // namespace bench
