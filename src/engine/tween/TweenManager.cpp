#include "engine/tween/TweenManager.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <numbers>
#include <utility>

#include <glm/vec3.hpp>

#include "engine/base/Log.h"

namespace engine::tween {

namespace {

constexpr uint64_t kFirstShakeSeed = 0x6a09e667f3bcc909ull;
// Loop and delay ends are found with this much slack (a share of the loop, seconds of the
// delay), so that a loop of 1 s ends on the 30th frame of 1/30 s although the summed frame
// times fall short of 1 by a rounding step, and a duration that went through a float
// (0.1f is a little more than 0.1) still ends on its frame.
constexpr double kLoopSlack = 1e-6;
// More shake points than this would not be told apart at float precision.
constexpr double kMaxShakePoints = 1e9;
constexpr size_t kNoSlot = SIZE_MAX;
// A batched run steps a tween only while its position (time times the inverse duration)
// is below this: then time / duration + kLoopSlack is surely below 1 (the inverse's
// rounding is far smaller than the margin). The few frames between go to the slow path,
// which tells exactly.
constexpr double kFastEnd = 1 - 3 * kLoopSlack;

double NonNegative(double seconds) { return std::isfinite(seconds) && seconds > 0 ? seconds : 0; }

// Where a loop is, from 0 to 1 (backwards when `flip`), from the time times the inverse
// duration (a batched run multiplies by an inverse it keeps; every step computes the same).
float Position(double position, bool flip) {
  const float p = static_cast<float>(std::clamp(position, 0.0, 1.0));
  return flip ? 1 - p : p;
}
float Position(double loopTime, double duration, bool flip) {
  return duration > 0 ? Position(loopTime * (1 / duration), flip) : (flip ? 0.0f : 1.0f);
}

// The value `share` of the way from start to end; the ends exactly at 0 and 1 (selects,
// not branches: a batched run computes many in one loop).
template <class V>
V Lerp(const V& start, const V& end, float share) {
  const V between = start + (end - start) * share;
  return share == 1 ? end : share == 0 ? start : between;
}

uint64_t SplitMix(uint64_t x) {
  x += 0x9e3779b97f4a7c15ull;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
  return x ^ (x >> 31);
}

// A number from 0 to 1 for point `i` of a shake, `salt` telling its uses apart.
double Unit(uint64_t seed, uint64_t i, uint64_t salt) {
  return static_cast<double>(SplitMix(seed ^ SplitMix(i * 4 + salt)) >> 11) * 0x1.0p-53;
}

}  // namespace

TweenManager& TweenManager::Instance() { return ProcessState::Get<TweenManager>(); }

void ReportCallbackError(const std::exception& e) { Log::Error(std::string("tween callback failed: ") + e.what()); }

int PlayingCount() { return TweenManager::Instance().PlayingCount(); }
int PooledCount() { return TweenManager::Instance().PooledCount(); }

const TweenManager::Tween* TweenManager::Find(TweenId id) const {
  if (id.generation == 0 || id.index >= slots_.size()) return nullptr;
  const Tween& t = slots_[id.index];
  return t.alive && !t.ending && t.generation == id.generation ? &t : nullptr;
}

TweenManager::Tween* TweenManager::Find(TweenId id) {
  Tween* t = const_cast<Tween*>(std::as_const(*this).Find(id));
  if (t) {
    MarkStale(*t);
    Slow(t->index);
  }
  return t;
}

void TweenManager::MarkStale(Tween& t) {
  const PendingStep* steps = pendingSteps_.data();
  const PendingStep* last = steps + std::min(pending_.size(), pendingSteps_.size());
  const PendingStep* p = std::lower_bound(steps, last, t.index,
                                          [](const PendingStep& step, uint32_t index) { return step.index < index; });
  if (p != last && p->index == t.index && p->generation == t.generation) pending_[p - steps].skip = 1;
}

uint32_t TweenManager::GroupOf(BatchReceiver* receiver, const void* owner) {
  size_t empty = groups_.size();
  for (size_t g = 0; g < groups_.size(); ++g) {
    if (groups_[g].receiver == receiver && groups_[g].owner == owner) return static_cast<uint32_t>(g);
    if (!groups_[g].receiver && empty == groups_.size()) empty = g;
  }
  if (empty == groups_.size()) groups_.emplace_back();
  groups_[empty] = {receiver, owner};
  return static_cast<uint32_t>(empty);
}

TweenManager::Tween& TweenManager::Slow(size_t i) {
  Hot& h = slots_.hot[i];
  Tween& t = slots_[i];
  if (h.fast) {
    h.fast = false;
    t.time = h.time;
  }
  return t;
}

TweenManager::Hot& TweenManager::MakeFast(Tween& t) {
  Hot& h = slots_.hot[t.index];
  h.time = t.time;
  h.inverse = t.duration > 0 ? 1 / t.duration : 0;
  h.start = t.start.x;
  h.end = t.end.x;
  h.batchKey = t.batchKey;
  h.ease = static_cast<uint8_t>(t.ease);
  h.flip = t.loopType == LoopType::Yoyo && t.loopsDone % 2 == 1;
  // A watched object is checked on the slow path, every frame.
  h.fast = t.alive && !t.ending && !t.freePending && t.batch && t.started && t.delayLeft <= 0 && t.duration > 0 &&
           !t.watchesObject && !t.isShake && t.dims == 1;
  if (h.fast) h.group = GroupOf(t.batch, t.owner);
  return h;
}

bool TweenManager::IsAlive(TweenId id) const { return Find(id) != nullptr; }

TweenId TweenManager::Add(Tween tween) {
  uint32_t index;
  if (!free_.empty()) {
    index = free_.back();
    free_.pop_back();
  } else {
    index = static_cast<uint32_t>(slots_.size());
    slots_.emplace_back();
  }
  Tween& slot = slots_[index];
  tween.index = index;
  tween.generation = slot.generation;
  tween.alive = true;
  slot = std::move(tween);
  slots_.hot[index] = Hot{};
  slots_.hot[index].generation = slot.generation;
  ++active_;
  return {index, slot.generation};
}

TweenId TweenManager::To(int dims, Source source, Sink sink, const Value& end, double duration) {
  Tween t;
  t.dims = std::clamp(dims, 1, 4);
  t.source = std::move(source);
  t.sink = std::move(sink);
  t.end = end;
  t.duration = NonNegative(duration);
  return Add(std::move(t));
}

TweenId TweenManager::Shake(Source source, Sink sink, double duration, const ShakeOptions& options) {
  Tween t;
  t.dims = 3;
  t.isShake = true;
  t.source = std::move(source);
  t.sink = std::move(sink);
  t.duration = NonNegative(duration);
  t.ease = Ease::Linear;
  t.shake = options;
  shakeSeed_ = SplitMix(shakeSeed_);
  t.seed = shakeSeed_;
  return Add(std::move(t));
}

void TweenManager::SetEase(TweenId id, Ease ease) {
  if (Tween* t = Find(id)) t->ease = ease == Ease::Unset ? kDefaultEase : ease;
}

void TweenManager::SetDelay(TweenId id, double seconds) {
  if (Tween* t = Find(id)) t->delayLeft = t->started ? 0 : NonNegative(seconds);
}

void TweenManager::SetLoops(TweenId id, int32_t loops, LoopType type) {
  if (Tween* t = Find(id)) {
    t->loops = loops < 0 ? -1 : std::max(loops, 1);
    t->loopType = type;
  }
}

void TweenManager::SetTarget(TweenId id, Target target) {
  if (Tween* t = Find(id)) {
    t->watchesObject = target.hasObject;
    t->target = std::move(target);
  }
}

void TweenManager::SetOwner(TweenId id, const void* owner) {
  if (Tween* t = Find(id)) t->owner = owner;
}

void TweenManager::SetBatch(TweenId id, BatchReceiver* receiver, int32_t key) {
  Tween* t = Find(id);
  if (!t || t->dims != 1 || t->isShake) return;
  t->batch = receiver;
  t->batchKey = key;
}

Action TweenManager::TakeOnComplete(TweenId id) {
  Tween* t = Find(id);
  return t ? std::exchange(t->onComplete, nullptr) : nullptr;
}

void TweenManager::SetOnComplete(TweenId id, Action action) {
  if (Tween* t = Find(id)) t->onComplete = std::move(action);
}

Action TweenManager::TakeOnKill(TweenId id) {
  Tween* t = Find(id);
  return t ? std::exchange(t->onKill, nullptr) : nullptr;
}

void TweenManager::SetOnKill(TweenId id, Action action) {
  if (Tween* t = Find(id)) t->onKill = std::move(action);
}

template <class F>
void TweenManager::Guarded(Tween& t, F&& call) {
  ++t.busy;
  try {
    call();
  } catch (const std::exception& e) {
    ReportCallbackError(e);
  } catch (...) {
    Log::Error("tween callback failed: unknown exception");
  }
  if (--t.busy == 0 && t.freePending) Free(t);
}

void TweenManager::Kill(TweenId id, bool complete) {
  Tween* t = Find(id);
  if (!t) return;
  // The id is dead from here: a callback run by the jump to the end cannot kill it again.
  t->ending = true;
  if (complete) {
    if (!t->started) {
      t->started = true;
      Guarded(*t, [t] { t->start = t->source ? t->source() : Value{}; });
    }
    const int64_t last = t->loops > 0 ? t->loops - 1 : t->loopsDone;
    Apply(*t, t->duration, last);
  }
  Finish(*t, complete);
}

std::vector<TweenId> TweenManager::FindByTarget(const void* key) const {
  std::vector<TweenId> found;
  for (uint32_t i = 0; i < slots_.size(); ++i) {
    const Tween& t = slots_[i];
    if (t.alive && !t.ending && t.target.key == key) found.push_back({i, t.generation});
  }
  return found;
}

int TweenManager::KillByTarget(const void* key, bool complete) {
  const auto found = FindByTarget(key);
  for (TweenId id : found) Kill(id, complete);
  return static_cast<int>(found.size());
}

void TweenManager::KillOwnedBy(const void* owner) {
  for (size_t i = 0; i < slots_.size(); ++i) {
    Tween& t = slots_[i];
    if (!t.alive || t.ending || t.owner != owner) continue;
    Slow(i);
    t.ending = true;
    Free(t);
  }
  // Its groups are free for other owners (a tween still ending is slow: it names none).
  for (Group& g : groups_)
    if (g.owner == owner) g = Group{};
}

int TweenManager::PlayingCount() const {
  int n = 0;
  for (size_t i = 0; i < slots_.size(); ++i) {
    const Tween& t = slots_[i];
    n += t.alive && !t.ending && t.delayLeft <= 0;
  }
  return n;
}

void TweenManager::Update(double deltaTime) {
  const double dt = NonNegative(deltaTime);
  // Tweens added during this update start in the next one.
  const size_t n = slots_.size();
  const bool batching = !flushing_;  // an update run from a batched callback steps one by one
  size_t i = 0;
  while (i < n || !pending_.empty()) {
    if (i < n) {
      if (batching) {
        const size_t next = BatchRun(i, n, dt);
        if (next != i) {
          i = next;
          continue;
        }
      }
      Tween& t = Slow(i);
      if (!t.alive || t.ending || (batching && Batch(t, dt))) {
        ++i;
        continue;
      }
    }
    // A callback comes next (or the frame ends): the batched values go first.
    if (!pending_.empty()) {
      const size_t redo = FlushBatch();
      if (redo != kNoSlot) {
        i = redo;
        continue;
      }
      if (i < n && batching && Batch(Slow(i), dt)) {  // of another receiver than the last batch
        ++i;
        continue;
      }
    }
    if (i < n) {
      Tween& t = Slow(i);
      if (t.alive && !t.ending) Step(t, dt);
      ++i;
    }
  }
}

// A step that only hands on a value (no start, loop end or target check due) of a
// batched tween: the value waits in pending_.
bool TweenManager::Batch(Tween& t, double dt) {
  if (!t.batch || !t.started || t.delayLeft > 0 || t.duration <= 0) return false;
  if (t.watchesObject && !t.target.object.Alive()) return false;
  if (!pending_.empty() && (t.batch != groups_[pendingGroup_].receiver || t.owner != groups_[pendingGroup_].owner))
    return false;
  const double time = t.time + dt;
  if (time / t.duration + kLoopSlack >= 1) return false;  // the loop ends in this step
  Pend(t, ValueAt(t, time, t.loopsDone).x);
  t.time = time;
  MakeFast(t);
  return true;
}

void TweenManager::Pend(const Tween& t, double value) {
  if (pending_.empty()) pendingGroup_ = GroupOf(t.batch, t.owner);
  pendingSteps_.push_back({t.index, t.generation, t.time});
  pending_.push_back({value, t.batchKey, 0});
}

// Batch for the run of fast tweens from slot i on (before n), from their Hot alone;
// returns the first slot that the slow path has to step. In three passes, so that no
// call sits in the loops over the tweens: the run, each one's position and its entry
// (the values' ends copied out, so that the last pass reads no Hot); the eased shares
// (one call per stretch of one ease); the values. The entries are written in place.
size_t TweenManager::BatchRun(size_t i, size_t n, double dt) {
  Hot* hot = slots_.hot.data();
  const uint32_t group = pending_.empty() ? hot[i].group : pendingGroup_;
  const size_t room = n - i;
  if (shares_.size() < room) {
    shares_.resize(room);
    ends_.resize(room);
  }
  float* const shares = shares_.data();
  Ends* const ends = ends_.data();
  const size_t base = pending_.size();
  BatchEntry* const out = pending_.Grow(room);
  PendingStep* const steps = pendingSteps_.Grow(room);
  stretches_.clear();  // where the ease changes within the run
  size_t end = i;
  for (; end < n; ++end) {
    Hot& h = hot[end];
    if (!h.fast || h.group != group) break;
    const double time = h.time + dt;
    const double position = time * h.inverse;
    if (position >= kFastEnd) break;
    const size_t k = end - i;
    if (k == 0 || h.ease != hot[end - 1].ease) stretches_.push_back(k);
    shares[k] = Position(position, h.flip);
    ends[k] = {h.start, h.end};
    steps[k] = {static_cast<uint32_t>(end), h.generation, h.time};
    out[k].key = h.batchKey;
    out[k].skip = 0;
    h.time = time;
  }
  const size_t count = end - i;
  pending_.Truncate(base + count);
  pendingSteps_.Truncate(base + count);
  if (count == 0) return end;
  pendingGroup_ = group;
  stretches_.push_back(count);
  for (size_t k = 0; k + 1 < stretches_.size(); ++k) {
    const size_t from = stretches_[k], to = stretches_[k + 1];
    EvaluateAll(static_cast<Ease>(hot[i + from].ease), std::span(shares + from, to - from));
  }
  for (size_t k = 0; k < count; ++k) out[k].value = Lerp(ends[k].start, ends[k].end, shares[k]);
  return end;
}

// Hands on the batched values. Returns the slot to step again from (the first tween that
// a callback changed before its value went out, put back to its time before the frame),
// or kNoSlot.
size_t TweenManager::FlushBatch() {
  const size_t count = pending_.size();
  flushing_ = true;
  size_t stop = count;
  try {
    const Group group = groups_[pendingGroup_];
    stop = group.receiver->Deliver(group.owner, pending_.data(), count);
  } catch (const std::exception& e) {
    ReportCallbackError(e);
  }
  flushing_ = false;
  // The tweens from `stop` on step again from their time before the frame.
  size_t redo = kNoSlot;
  for (size_t k = stop; k < count && k < pendingSteps_.size(); ++k) {
    const PendingStep& p = pendingSteps_[k];
    if (k == stop) redo = p.index;
    if (p.index >= slots_.size()) continue;
    Tween& t = Slow(p.index);
    if (t.alive && t.generation == p.generation) t.time = p.time;
  }
  pending_.clear();
  pendingSteps_.clear();
  return redo;
}

void TweenManager::Step(Tween& t, double dt) {
  if (t.watchesObject && !t.target.object.Alive()) {
    Finish(t, false);
    return;
  }
  if (t.delayLeft > 0) {
    t.delayLeft -= dt;
    if (t.delayLeft > kLoopSlack) return;
    dt = t.delayLeft < -kLoopSlack ? -t.delayLeft : 0;  // the rest of this frame after the delay
    t.delayLeft = 0;
  }
  if (!t.started) {
    t.started = true;
    Guarded(t, [&t] { t.start = t.source ? t.source() : Value{}; });
    if (t.ending) return;
  }
  t.time += dt;
  if (t.duration <= 0) {
    Complete(t, 0, t.loops > 0 ? t.loops - 1 : 0);
    return;
  }
  const double passed = std::floor(t.time / t.duration + kLoopSlack);
  if (passed >= 1) {
    if (t.loops > 0 && static_cast<double>(t.loopsDone) + passed >= t.loops) {
      t.loopsDone = t.loops - 1;
      Complete(t, t.duration, t.loopsDone);
      return;
    }
    t.loopsDone += static_cast<int64_t>(passed);
    t.time = std::max(0.0, t.time - passed * t.duration);
  }
  Apply(t, t.time, t.loopsDone);
  if (t.alive && !t.ending) MakeFast(t);
}

// The last update, then the completion: the id is dead from the last update on, so a
// callback of it cannot kill the tween or jump it to the end a second time.
void TweenManager::Complete(Tween& t, double loopTime, int64_t loopIndex) {
  t.ending = true;
  Apply(t, loopTime, loopIndex);
  Finish(t, true);
}

void TweenManager::Apply(Tween& t, double loopTime, int64_t loopIndex) {
  const Value v = ValueAt(t, loopTime, loopIndex);
  if (t.sink) Guarded(t, [&t, &v] { t.sink(v); });
}

[[gnu::always_inline]] inline Value TweenManager::ValueAt(const Tween& t, double loopTime, int64_t loopIndex) const {
  const float share = Evaluate(t.ease, Position(loopTime, t.duration, t.loopType == LoopType::Yoyo && loopIndex % 2 == 1));
  Value v = t.isShake ? ShakeAt(t, share) : Lerp(t.start, t.end, share);
  for (int i = t.dims; i < 4; ++i) v[i] = 0;
  return v;
}

// The shake's points: the start, then N points around it, each roughly opposite the one
// before (off by up to `randomness` degrees), at `strength` (falling to 0 with fadeOut),
// then the start again; N is vibrato times the duration. A point is computed from the
// shake's seed and its number alone, so any moment costs the same.
Value TweenManager::ShakeAt(const Tween& t, float share) const {
  const ShakeOptions& o = t.shake;
  const double points = std::clamp(std::round(std::max(0, o.vibrato) * t.duration), 0.0, kMaxShakePoints);
  const double segment = std::clamp(static_cast<double>(share), 0.0, 1.0) * (points + 1);
  const double first = std::min(std::floor(segment), points);
  auto offset = [&](double i) -> glm::vec3 {
    if (i <= 0 || i > points || !std::isfinite(o.strength)) return {0, 0, 0};
    const auto n = static_cast<uint64_t>(i);
    const double fade = o.fadeOut ? 1 - (i - 1) / points : 1;
    const double randomness = std::isfinite(o.randomness) ? o.randomness : 0;
    const double degrees = Unit(t.seed, 0, 0) * 360 + 180 * (i - 1) + (Unit(t.seed, n, 1) * 2 - 1) * randomness;
    const double radians = degrees * std::numbers::pi / 180;
    const double r = o.strength * fade;
    const double z = o.shakeZ ? (Unit(t.seed, n, 2) * 2 - 1) * r : 0;
    return {static_cast<float>(std::cos(radians) * r), static_cast<float>(std::sin(radians) * r),
            static_cast<float>(z)};
  };
  const float f = static_cast<float>(segment - first);
  const glm::vec3 a = offset(first), b = offset(first + 1);
  const glm::vec3 at = a + (b - a) * f;
  return t.start + Value(at, 0);
}

void TweenManager::Finish(Tween& t, bool completed) {
  t.ending = true;
  if (completed) {
    Action action = std::exchange(t.onComplete, nullptr);
    if (action) Guarded(t, action);
  }
  Action action = std::exchange(t.onKill, nullptr);
  if (action) Guarded(t, action);
  Free(t);
}

void TweenManager::Free(Tween& t) {
  if (!t.alive) return;
  MarkStale(t);
  Slow(t.index);
  if (t.busy > 0) {
    t.freePending = true;
    return;
  }
  // What the tween held is destroyed after the slot is consistent: a destructor may
  // reach the manager.
  Tween old = std::move(t);
  t = Tween{};
  t.index = old.index;
  t.generation = old.generation + 1 == 0 ? 1 : old.generation + 1;
  slots_.hot[old.index] = Hot{};
  slots_.hot[old.index].generation = t.generation;
  free_.push_back(old.index);
  --active_;
}

void TweenManager::Reset() {
  // The entries stay while a batch is being handed on (a receiver reads them).
  if (!flushing_) {
    pending_.clear();
    pendingSteps_.clear();
  }
  Slots old = std::exchange(slots_, Slots{});
  free_.clear();
  if (!flushing_) groups_.clear();
  active_ = 0;
  shakeSeed_ = kFirstShakeSeed;
}

}  // namespace engine::tween
