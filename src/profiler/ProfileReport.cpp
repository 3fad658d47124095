/*
 * Turns a recorded profile, one JSON object per line, into an HTML page. ReadProfile loads the
 * file and hands the text to ParseProfile, which has AddFrame append each line to a Profile.
 * BuildReportHtml then reduces each series to a table row through Summarise, and embeds the frame
 * times and up to three series for the page script to plot. The value lists in a parsed Profile
 * are all as long as `frame`, so values pair up by index.
 */
#include "profiler/ProfileReport.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

namespace Profiling {

namespace {

using nlohmann::json;

// Keys outside these groups and the three frame fields are ignored, so a profile may carry extra
// data.
const char* const kCategories[] = {"Memory", "Render", "Scripts"};

double Number(const json& v, const std::string& where) {
  if (!v.is_number()) throw ProfileError(where + " is not a number");
  return v.get<double>();
}

// A bad field throws part way through, with some lists already longer than others; ParseProfile
// lets the error pass, so that Profile is dropped.
void AddFrame(Profile& p, const json& line, const std::string& where) {
  if (!line.is_object() || !line.contains("frame") || !line.contains("workMs"))
    throw ProfileError(where + " is not a frame object");
  const size_t index = p.frame.size();
  p.frame.push_back(Number(line["frame"], where + ": frame"));
  p.time.push_back(line.contains("time") ? Number(line["time"], where + ": time") : 0);
  p.workMs.push_back(Number(line["workMs"], where + ": workMs"));
  for (const char* category : kCategories) {
    auto it = line.find(category);
    if (it == line.end()) continue;
    if (!it->is_object()) throw ProfileError(where + ": " + category + " is not an object");
    for (const auto& [name, value] : it->items()) {
      auto& values = p.series[std::string(category) + "/" + name];
      // A series first seen at index 3 gets three zeros for the earlier frames, then its value.
      values.resize(index, 0);
      values.push_back(Number(value, where + ": " + name));
    }
  }
  // Series absent from this line get a 0 here, which keeps their later values on the right frame.
  for (auto& [name, values] : p.series) values.resize(index + 1, 0);
}

std::string Html(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// Text inside a <script> or <style> element: "</" would end it.
std::string Inline(std::string_view text) {
  std::string out(text);
  // In JSON a backslash before a slash reads back as a plain slash, so the data is unchanged.
  // Stepping by 3 passes over the text just inserted.
  for (size_t at = 0; (at = out.find("</", at)) != std::string::npos; at += 3) out.replace(at, 2, "<\\/");
  return out;
}

std::string Fixed(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3f", v);
  std::string s = buf;
  // Trailing zeros go only while a point remains: 2.500 becomes 2.5 and 100.000 becomes 100, not
  // 1.
  while (s.find('.') != std::string::npos && (s.back() == '0' || s.back() == '.')) {
    bool dot = s.back() == '.';
    s.pop_back();
    if (dot) break;
  }
  return s;
}

// Runs as soon as the browser reaches it, so the chart library, the data and the chart elements
// must come earlier in the page. Errors are collected in the status line, and data-status on the
// body moves from loading to ok or error. Memory is divided by 1048576, so 52428800 bytes plot as
// 50. A series missing from the data is drawn as zeros.
const char kPageScript[] = R"JS(
(function () {
  var status = document.getElementById('status');
  var errors = [];
  function fail(text) { errors.push(text); status.textContent = 'error: ' + errors.join('; '); document.body.dataset.status = 'error'; }
  window.addEventListener('error', function (e) { fail(String(e.message)); });
  var data = JSON.parse(document.getElementById('profile-data').textContent);
  var width = Math.max(600, Math.min(1100, window.innerWidth - 40));
  function plot(id, title, unit, series, values) {
    var opts = {
      title: title, width: width, height: 260,
      scales: { x: { time: false } },
      axes: [{ label: 'frame' }, { label: unit }],
      series: [{ label: 'frame' }].concat(series)
    };
    new uPlot(opts, [data.frame].concat(values), document.getElementById(id));
  }
  function constant(v) { return data.frame.map(function () { return v; }); }
  function mb(name) { return (data.series[name] || constant(0)).map(function (v) { return v / 1048576; }); }
  try {
    plot('frame-time', 'Frame time', 'ms', [
      { label: 'work (ms)', stroke: '#1f77b4', width: 1.5 },
      { label: '16.7 ms (60 fps)', stroke: '#2ca02c', dash: [6, 4] },
      { label: '33 ms (30 fps)', stroke: '#d62728', dash: [6, 4] }
    ], [data.workMs, constant(16.7), constant(33.3)]);
    plot('memory', 'Memory', 'MB', [
      { label: 'process (resident)', stroke: '#9467bd', width: 1.5 },
      { label: 'Lua heap', stroke: '#ff7f0e', width: 1.5 }
    ], [mb('Memory/System Used Memory'), mb('Memory/GC Used Memory')]);
    plot('draw-calls', 'Draw calls', 'calls', [
      { label: 'draw calls', stroke: '#17becf', width: 1.5 }
    ], [data.series['Render/Draw Calls Count'] || constant(0)]);
  } catch (e) { fail(String(e)); }
  if (!errors.length) { status.textContent = 'ok'; document.body.dataset.status = 'ok'; }
})();
)JS";

}  // namespace

Profile ParseProfile(std::string_view text, const std::string& name) {
  if (text.empty()) throw ProfileError("profile file " + name + " is empty");
  Profile p;
  size_t at = 0;
  size_t lineNo = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    const bool cut = end == std::string_view::npos;  // the last line lacks its line feed
    if (cut) end = text.size();
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    ++lineNo;
    const std::string where = "profile file " + name + ": line " + std::to_string(lineNo);
    if (line.size() > kMaxLineBytes) throw ProfileError(where + " is longer than 1 MiB");
    // Blank lines are skipped but still counted, so line numbers in messages match the file.
    if (line.empty() || line == "\r") continue;
    json value = json::parse(line, nullptr, false);
    if (value.is_discarded()) {
      // A cut first line is still an error, because no earlier line could hold a frame.
      if (cut && lineNo > 1) {
        p.warnings.push_back(where + " is cut short; skipped");
        break;
      }
      throw ProfileError(where + " is not JSON");
    }
    AddFrame(p, value, where);
  }
  if (p.frame.empty()) throw ProfileError("profile file " + name + " holds no frame");
  return p;
}

Profile ReadProfile(const std::string& path) {
  // The error code keeps the filesystem calls from throwing their own exception type, so callers
  // see ProfileError.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) throw ProfileError("profile file " + path + " is not a readable file");
  const uint64_t size = std::filesystem::file_size(path, ec);
  if (ec) throw ProfileError("cannot read profile file " + path + ": " + ec.message());
  if (size > kMaxFileBytes)
    throw ProfileError("profile file " + path + " is too large (" + std::to_string(size) + " bytes; at most 512 MiB)");
  std::ifstream in(path, std::ios::binary);
  std::string text(size, '\0');
  // A file that shrank since its size was read fails here; an empty one passes and is refused by
  // ParseProfile.
  if (!in.read(text.data(), static_cast<std::streamsize>(size))) throw ProfileError("cannot read profile file " + path);
  return ParseProfile(text, path);
}

// Takes a copy because sorting the caller's list would destroy the frame order the plots rely on.
Summary Summarise(std::vector<double> values) {
  if (values.empty()) return {0, 0, 0, 0};
  std::sort(values.begin(), values.end());
  auto rank = [&](double q) {  // nearest rank
    // For 4 values the median rank is ceil(0.5 * 4) = 2, so 10, 20, 30, 40 gives 20, with no
    // averaging of the middle pair. The clamp keeps the index inside the list.
    size_t k = static_cast<size_t>(std::ceil(q * static_cast<double>(values.size())));
    return values[std::clamp<size_t>(k, 1, values.size()) - 1];
  };
  return {values.front(), rank(0.5), rank(0.99), values.back()};
}

std::string BuildReportHtml(const Profile& p, const ReportAssets& assets, const std::string& title) {
  json data;
  data["frame"] = p.frame;
  data["workMs"] = p.workMs;
  json series = json::object();
  // These names must match the ones kPageScript looks up; other series appear in the table alone.
  for (const char* name : {"Memory/System Used Memory", "Memory/GC Used Memory", "Render/Draw Calls Count"})
    if (auto it = p.series.find(name); it != p.series.end()) series[name] = it->second;
  data["series"] = series;

  std::string rows;
  auto row = [&rows](const std::string& name, const std::vector<double>& values) {
    Summary s = Summarise(values);
    rows += "<tr><td>" + Html(name) + "</td><td>" + Fixed(s.min) + "</td><td>" + Fixed(s.median) + "</td><td>" +
            Fixed(s.p99) + "</td><td>" + Fixed(s.max) + "</td></tr>\n";
  };
  row("Frame work time (ms)", p.workMs);
  for (const auto& [name, values] : p.series) row(name, values);

  std::string page;
  page.reserve(assets.chartJs.size() + 65536);
  page += "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n<title>" + Html(title) + "</title>\n";
  // Escaping the greater-than sign stops a comment end inside the licence text from closing this
  // comment early.
  page += "<!-- uPlot, MIT licence:\n" + Html(assets.chartLicence) + "\n-->\n";
  page += "<style>" + Inline(assets.chartCss) + "</style>\n";
  page += "<style>body{font-family:sans-serif;margin:20px;background:#fff;color:#222}"
          "table{border-collapse:collapse}td,th{border:1px solid #ccc;padding:2px 8px;text-align:right}"
          "td:first-child{text-align:left}.chart{margin-bottom:16px}</style>\n";
  page += "</head><body data-status=\"loading\">\n<h1>" + Html(title) + "</h1>\n";
  page += "<p>" + std::to_string(p.frame.size()) + " frames. Status: <span id=\"status\">loading</span></p>\n";
  for (const std::string& w : p.warnings) page += "<p class=\"warning\">" + Html(w) + "</p>\n";
  page += "<div class=\"chart\" id=\"frame-time\"></div>\n<div class=\"chart\" id=\"memory\"></div>\n"
          "<div class=\"chart\" id=\"draw-calls\"></div>\n";
  page += "<h2>Statistics and counters</h2>\n<table id=\"summary\"><tr><th>name</th><th>min</th><th>median</th>"
          "<th>p99</th><th>max</th></tr>\n" + rows + "</table>\n";
  // The browser does not run a script element of this type; kPageScript reads its text and parses
  // it.
  page += "<script type=\"application/json\" id=\"profile-data\">" + Inline(data.dump()) + "</script>\n";
  page += "<script>" + Inline(assets.chartJs) + "</script>\n";
  page += "<script>" + std::string(kPageScript) + "</script>\n</body></html>\n";
  return page;
}

}  // namespace Profiling
