#pragma once
// Ratio lines of the Google Benchmark programs: a reporter that keeps each case's mean
// real time, and one line per pair "ours / peer" against its target.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

class RecordingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Iteration) times[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

inline void PrintRatio(const RecordingReporter& r, const std::string& ours, const std::string& peer, double target) {
  auto a = r.times.find(ours), b = r.times.find(peer);
  if (a == r.times.end() || b == r.times.end()) return;
  double ratio = a->second / b->second;
  std::printf("ratio %s / %s = %.3f (target <= %.2f) %s\n", ours.c_str(), peer.c_str(), ratio, target,
              ratio <= target ? "ok" : "OVER");
}
