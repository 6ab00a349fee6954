#pragma once
// What the benchmarks share: timing of passes, baselines measured in turn
// with what they are the baseline of, result-code tallies, and the rows of
// the one table that scripts/bench.sh prints.
//
// A figure is always a ratio against a baseline of the same run. The shared
// machine has slow moments, so each round times the baseline, then the
// measured work, then the baseline again, and the figure is the median of the
// rounds' ratios: a slow moment weighs on one round, not on the figure.
#include <x86intrin.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace bench {

inline double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Nanoseconds that one run of `op` takes.
inline double TimeNs(const std::function<void()>& op) {
  const auto t0 = std::chrono::steady_clock::now();
  op();
  return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
}

struct Interleaved {
  double measured = 0;  // median of the rounds, per item
  double baseline = 0;  // median of the rounds, per item
  double ratio = 0;     // median of the rounds' ratios
};

// `rounds` rounds of baseline, measured, baseline; each callback runs one
// pass over `items` items for round r. Figures are per item. `setup(r)`, when
// given, runs untimed at the start of each round.
inline Interleaved Interleave(int rounds, int items, const std::function<void(int)>& baseline,
                              const std::function<void(int)>& measured,
                              const std::function<void(int)>& setup = nullptr) {
  std::vector<double> m, b, ratios;
  for (int r = 0; r < rounds; ++r) {
    if (setup) setup(r);
    const double before = TimeNs([&] { baseline(r); });
    const double work = TimeNs([&] { measured(r); });
    const double after = TimeNs([&] { baseline(r); });
    const double base = (before + after) / 2;
    m.push_back(work / items);
    b.push_back(base / items);
    ratios.push_back(work / base);
  }
  return {Median(m), Median(b), Median(ratios)};
}

// A clock fine enough for one call of a few microseconds: the processor's
// time-stamp counter, turned into nanoseconds by a calibration against the
// steady clock (whose ticks are 100 ns under Wine).
struct FineClock {
  double nsPerTick = 1;
  static uint64_t Now() { return __rdtsc(); }
  double Ns(uint64_t ticks) const { return double(ticks) * nsPerTick; }
};
inline const FineClock& Fine() {
  static const FineClock clock = [] {
    const auto t0 = std::chrono::steady_clock::now();
    const uint64_t c0 = __rdtsc();
    while (std::chrono::steady_clock::now() - t0 < std::chrono::milliseconds(200)) {
    }
    const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
    return FineClock{ns / double(__rdtsc() - c0)};
  }();
  return clock;
}

// Single calls timed in pairs: each measured call beside one baseline call
// on the same item, in turn which goes first, so that neither always finds
// the other's work in the system's caches.
struct Pairs {
  std::vector<double> measured, baseline;  // ns per call, in the order asked
};
template <typename Baseline, typename Measured>
void TimePair(size_t i, Baseline&& baseline, Measured&& measured, Pairs& out) {
  const FineClock& clock = Fine();
  uint64_t b = 0, m = 0;
  if (i % 2 == 0) {
    uint64_t t0 = FineClock::Now();
    baseline();
    uint64_t t1 = FineClock::Now();
    measured();
    uint64_t t2 = FineClock::Now();
    b = t1 - t0;
    m = t2 - t1;
  } else {
    uint64_t t0 = FineClock::Now();
    measured();
    uint64_t t1 = FineClock::Now();
    baseline();
    uint64_t t2 = FineClock::Now();
    m = t1 - t0;
    b = t2 - t1;
  }
  out.measured.push_back(clock.Ns(m));
  out.baseline.push_back(clock.Ns(b));
}

// Rounds of `perRound` consecutive pairs: each round's ratio is its measured
// sum over its baseline sum, and the figures are medians of the rounds.
inline Interleaved RoundsOf(const Pairs& p, size_t perRound) {
  if (p.measured.size() < perRound) perRound = p.measured.size();  // too few calls: one round of all
  if (perRound == 0) return {};
  std::vector<double> m, b, ratios;
  for (size_t from = 0; from + perRound <= p.measured.size(); from += perRound) {
    double sm = 0, sb = 0;
    for (size_t i = from; i < from + perRound; ++i) {
      sm += p.measured[i];
      sb += p.baseline[i];
    }
    m.push_back(sm / double(perRound));
    b.push_back(sb / double(perRound));
    ratios.push_back(sb > 0 ? sm / sb : 0);
  }
  return {Median(m), Median(b), Median(ratios)};
}

// Result codes seen, and whether each was one the row expects.
struct Codes {
  std::map<int, int> seen;
  void Add(int rc) { ++seen[rc]; }
  bool OnlyFrom(std::initializer_list<int> expected) const {
    for (const auto& [rc, count] : seen)
      if (std::find(expected.begin(), expected.end(), rc) == expected.end()) return false;
    return !seen.empty();
  }
  std::string Text() const {
    std::string s;
    for (const auto& [rc, count] : seen) s += (s.empty() ? "" : ", ") + std::to_string(rc) + " x" + std::to_string(count);
    return s;
  }
};

inline std::string Format(const char* pattern, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, pattern, v);
  return buf;
}
inline std::string Duration(double ns) {
  if (ns >= 1e6) return Format("%.2f ms", ns / 1e6);
  if (ns >= 1e3) return Format("%.1f us", ns / 1e3);
  return Format("%.0f ns", ns);
}
inline std::string Bytes(double bytes) {
  const double kib = bytes / 1024;
  return kib >= 1024 ? Format("%.2f MiB", kib / 1024) : Format("%.0f KiB", kib);
}

// One row of the report. A row whose result codes were not all expected, or
// that could not be measured, says so in `problem` and does not count as met.
struct Row {
  std::string figure;
  std::string measured;
  std::string baseline;
  double ratio = -1;   // < 0: no ratio
  double aim = -1;     // the ratio must stay at or below it; < 0: see aimText
  std::string aimText;  // when the aim is not a ratio
  bool met = false;     // for an aim that is not a ratio
  bool noAim = false;   // a figure shown beside another row's aim
  std::string problem;
};

// Rows go to standard output as lines of a Markdown table that begin with
// "| ", which scripts/bench.sh gathers into one table; anything else a
// benchmark prints is a detail that goes to its log.
inline void Print(const Row& r) {
  std::string ratio = r.ratio < 0 ? "" : Format("%.2fx", r.ratio);
  std::string aim = r.aim >= 0 ? Format("<= %.2fx", r.aim) : r.aimText;
  std::string verdict;
  if (!r.problem.empty()) {
    verdict = "NO: " + r.problem;
  } else if (r.noAim) {
    verdict = "-";
  } else if (r.aim >= 0) {
    verdict = r.ratio <= r.aim ? "yes" : "NO";
  } else if (!r.aimText.empty()) {
    verdict = r.met ? "yes" : "NO";
  }
  std::printf("| %s | %s | %s | %s | %s | %s |\n", r.figure.c_str(), r.measured.c_str(), r.baseline.c_str(),
              ratio.c_str(), aim.c_str(), verdict.c_str());
  std::fflush(stdout);
}

}  // namespace bench
