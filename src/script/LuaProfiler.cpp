/*
 * Adds up the time between paired begin and end calls for each named sample. An id from GetID is
 * an index into two parallel vectors, names and totals, and BeginSample pushes it with a start
 * time on a stack that EndSample pops. All of this is one state shared by the process, so nested
 * callers must close their samples in reverse order.
 */
#include "script/LuaProfiler.h"

#include <chrono>
#include <limits>
#include <stdexcept>
#include <utility>

#include "engine/base/Format.h"
#include "engine/base/ProcessState.h"

namespace GameHost {

namespace {

using Clock = std::chrono::steady_clock;

struct OpenSample {
  int id;
  Clock::time_point start;
};

struct ProfilerState {
  std::vector<std::string> names;
  std::vector<LuaProfiler::Totals> totals;  // by id
  std::vector<OpenSample> open;
};

ProfilerState& State() { return engine::ProcessState::Get<ProfilerState>(); }

}  // namespace

void LuaProfiler::Clear() { State() = ProfilerState{}; }

int LuaProfiler::GetID(const std::string& name) {
  ProfilerState& s = State();
  // The search is linear, so callers do best to keep the id rather than ask for it around every
  // sample. If SetList was given a name twice, the first place wins.
  for (size_t i = 0; i < s.names.size(); ++i)
    if (s.names[i] == name) return static_cast<int>(i);
  if (s.names.size() >= static_cast<size_t>(std::numeric_limits<int>::max()))
    throw std::length_error("LuaProfiler: too many sample names");
  // Both vectors grow together; an id must be valid in each.
  s.names.push_back(name);
  s.totals.emplace_back();
  return static_cast<int>(s.names.size() - 1);
}

void LuaProfiler::BeginSample(int id) {
  ProfilerState& s = State();
  if (id < 0 || static_cast<size_t>(id) >= s.names.size())
    throw std::invalid_argument(engine::Format("LuaProfiler.BeginSample: no sample has the id {0}", id));
  if (s.open.size() >= kMaxDepth)
    throw std::length_error(engine::Format("LuaProfiler.BeginSample: more than {0} samples open", kMaxDepth));
  s.open.push_back({id, Clock::now()});
}

void LuaProfiler::EndSample() {
  ProfilerState& s = State();
  if (s.open.empty()) return;
  const OpenSample sample = s.open.back();
  s.open.pop_back();
  // The index needs no check: BeginSample tested the id, and SetList and Clear drop the open
  // samples when the ids change.
  Totals& t = s.totals[static_cast<size_t>(sample.id)];
  ++t.count;
  // Time is inclusive: if an outer sample lasts 5 ms and an inner one 2 ms of it, they gain 5 ms
  // and 2 ms.
  t.seconds += std::chrono::duration<double>(Clock::now() - sample.start).count();
}

std::vector<std::string> LuaProfiler::GetList() { return State().names; }

void LuaProfiler::SetList(std::vector<std::string> names) {
  ProfilerState& s = State();
  // The size is read before the names are moved away in the next step.
  s.totals.assign(names.size(), Totals{});
  s.names = std::move(names);
  // Open samples hold ids of the old list, which could lie beyond the end of a shorter new one.
  s.open.clear();
}

LuaProfiler::Totals LuaProfiler::TotalsOf(int id) {
  const ProfilerState& s = State();
  if (id < 0 || static_cast<size_t>(id) >= s.totals.size()) return {};
  return s.totals[static_cast<size_t>(id)];
}

size_t LuaProfiler::OpenSamples() { return State().open.size(); }

}  // namespace GameHost
