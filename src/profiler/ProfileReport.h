#pragma once
// `gamehost report`: reads a profile file (ProfileWriter.h) and builds one self-contained
// HTML page: plots of frame time (with the 16.7 ms and 33 ms lines), memory (process,
// Lua heap) and draw calls over the run, and a table of every statistic's min, median,
// 99th percentile and max. The charting library comes in as text and is inlined.
//
// Bad input is refused with a one-line ProfileError: an empty file, one over
// kMaxFileBytes, a line over kMaxLineBytes, a line that is not a frame object. The last
// line alone may be cut short (a crash can cut it): it is skipped with a warning.
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace Profiling {

struct ProfileError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Profile {
  std::vector<double> frame, time, workMs;
  // "Category/name" -> one value per frame (0 where a frame lacks it).
  std::map<std::string, std::vector<double>> series;
  std::vector<std::string> warnings;
};

inline constexpr uint64_t kMaxFileBytes = uint64_t{512} << 20;
inline constexpr size_t kMaxLineBytes = size_t{1} << 20;

Profile ParseProfile(std::string_view text, const std::string& name);
Profile ReadProfile(const std::string& path);

struct Summary {
  double min, median, p99, max;
};
Summary Summarise(std::vector<double> values);

struct ReportAssets {
  std::string_view chartJs, chartCss, chartLicence;
};
std::string BuildReportHtml(const Profile& profile, const ReportAssets& assets, const std::string& title);

}  // namespace Profiling
