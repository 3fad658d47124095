#include "engine/profiling/Statistics.h"

#include <algorithm>
#include <set>
#include <string>
#include <unordered_map>

#include "engine/base/ProcessState.h"

namespace engine::profiling {

namespace {

struct Stat {
  Category category;
  std::string name;
  Source source;
  std::chrono::steady_clock::duration interval{};  // zero: read every frame
  std::chrono::steady_clock::time_point nextRead{};  // of an interval source, for "record all"
  int64_t reading = 0;  // the source's last reading
  int64_t current = 0;  // samples of the frame in progress
  int64_t last = 0;     // value of the last completed frame
  int watchers = 0;
};

struct StatisticsState {
  std::vector<Stat> stats;
  std::vector<Statistics::Entry> entries;
  std::unordered_map<std::string, StatId> byKey;
  std::set<std::string> installed;
  bool recordAll = false;
  uint64_t frames = 0;
};

StatisticsState& State() { return ProcessState::Get<StatisticsState>(); }

std::string Key(Category category, std::string_view name) {
  std::string key(1, static_cast<char>('0' + static_cast<int>(category)));
  key.append(name);
  return key;
}

Stat* Find(StatId id) {
  auto& s = State();
  return id >= 0 && static_cast<size_t>(id) < s.stats.size() ? &s.stats[id] : nullptr;
}

}  // namespace

const char* CategoryName(Category category) {
  switch (category) {
    case Category::Memory: return "Memory";
    case Category::Render: return "Render";
    case Category::Scripts: return "Scripts";
  }
  return "?";
}

StatId Statistics::Declare(Category category, std::string_view name, int32_t scale) {
  auto& s = State();
  auto [it, added] = s.byKey.try_emplace(Key(category, name), static_cast<StatId>(s.stats.size()));
  if (added) {
    Stat& stat = s.stats.emplace_back();
    stat.category = category;
    stat.name = std::string(name);
    s.entries.push_back(Entry{category, std::string(name), scale > 0 ? scale : 1});
  }
  return it->second;
}

void Statistics::SetSource(Category category, std::string_view name, Source source,
                           std::chrono::milliseconds recordAllInterval) {
  Stat& st = State().stats[Declare(category, name)];
  st.source = std::move(source);
  st.interval = recordAllInterval;
  st.nextRead = {};
}

void Statistics::Sample(StatId id, int64_t value) {
  if (Stat* st = Find(id)) st->current += value;
}

void Statistics::Sample(Category category, std::string_view name, int64_t value) {
  Sample(Declare(category, name), value);
}

int64_t Statistics::LastValue(StatId id) {
  Stat* st = Find(id);
  return st ? st->last : 0;
}

int64_t Statistics::LastValue(Category category, std::string_view name) {
  auto& s = State();
  auto it = s.byKey.find(Key(category, name));
  return it == s.byKey.end() ? 0 : s.stats[it->second].last;
}

void Statistics::CopyLastValues(int64_t* out, size_t count) {
  const auto& stats = State().stats;
  count = std::min(count, stats.size());
  for (size_t id = 0; id < count; ++id) out[id] = stats[id].last;
}

const std::vector<Statistics::Entry>& Statistics::All() { return State().entries; }

void Statistics::SetRecordAll(bool on) { State().recordAll = on; }

void Statistics::Watch(StatId id) {
  if (Stat* st = Find(id)) ++st->watchers;
}

void Statistics::Unwatch(StatId id) {
  if (Stat* st = Find(id); st && st->watchers > 0) --st->watchers;
}

void Statistics::InstallOnce(const char* tag, void (*install)()) {
  if (State().installed.insert(tag).second) install();
}

void Statistics::EndFrame() {
  auto& s = State();
  const auto now = s.recordAll ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
  for (Stat& st : s.stats) {
    int64_t value = st.current;
    if (st.source && (s.recordAll || st.watchers > 0)) {
      if (st.watchers > 0 || st.interval == st.interval.zero()) {
        st.reading = st.source();
      } else if (now >= st.nextRead) {
        st.reading = st.source();
        st.nextRead = now + st.interval;
      }
      value += st.reading;
    }
    st.last = value;
    st.current = 0;
  }
  ++s.frames;
}

uint64_t Statistics::FrameCount() { return State().frames; }

}  // namespace engine::profiling
