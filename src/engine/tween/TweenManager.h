#pragma once
// The tweening library: tweens of a float, a 2D or 3D vector or an RGBA colour (all kept
// as a glm::vec4 whose first `dims` components count), and a 3D shake. Each tween reads
// its start from its value source when it starts and hands every new value to its sink.
//
// The manager runs once per frame after LateUpdate on the engine's scaled frame time
// (Engine.cpp), so a fixed frame time gives the same values on every run. Tweens live in
// pooled slots; a TweenId carries the slot's generation, so an id of a tween that ended
// (its slot free or reused) is dead: every operation on it does nothing.
//
// A tween ends by completing (all its loops played: the completion action, then the kill
// action) or by being killed (Kill, KillByTarget, its scene-object target destroyed: the
// kill action only; Kill(id, true) first jumps to the end and completes). When it ends,
// its slot drops the source, sink and actions, and whatever they hold with them. An
// exception thrown by a source, sink or action is logged and stays inside that call: the
// tween and the other tweens go on.
#include <algorithm>
#include <cstdint>
#include <exception>
#include <memory>
#include <functional>
#include <vector>

#include <glm/vec4.hpp>

#include "engine/base/ProcessState.h"
#include "engine/scene/Object.h"
#include "engine/tween/Ease.h"

namespace engine::tween {

struct TweenId {
  uint32_t index = 0;
  uint32_t generation = 0;  // 0: no tween
  bool operator==(const TweenId&) const = default;
};

enum class LoopType : int32_t { Restart = 0, Yoyo = 1 };

// What the tween animates, for finding and killing tweens by it. `key` is the identity;
// with `object` set the tween is also killed once that object is destroyed.
struct Target {
  const void* key = nullptr;
  Handle<Object> object;
  bool hasObject = false;
  std::shared_ptr<void> keep;  // held while the tween lives (whatever keeps `key` valid)
};

using Value = glm::vec4;
using Source = std::function<Value()>;
using Sink = std::function<void(const Value&)>;
using Action = std::function<void()>;

// Tweens whose values go to one receiver in one call per frame rather than one call each
// (script update functions: one call into the script per frame). Each value becomes an
// entry; the receiver hands them on in order.
struct BatchEntry {
  double value;  // the tween's first component
  int32_t key;   // the receiver's name for the tween
  int32_t skip;  // set by the manager: the tween changed after its value was computed
};

class BatchReceiver {
 public:
  virtual ~BatchReceiver() = default;
  // Hands on the `count` entries of `owner`'s tweens in order and returns the index of
  // the first entry found with `skip` set before it was handed on (count when none was).
  // An error in one delivery is reported and the following entries go on.
  virtual size_t Deliver(const void* owner, BatchEntry* entries, size_t count) = 0;
};

struct ShakeOptions {
  float strength = 3;
  int32_t vibrato = 10;     // oscillations per second
  float randomness = 90;    // degrees each point may turn away from the opposite of the last
  bool fadeOut = true;      // the points come closer to the start towards the end
  bool shakeZ = false;
};

class TweenManager {
 public:
  static TweenManager& Instance();

  // A tween of the first `dims` components from the source's value to `end` over
  // `duration` seconds (clamped to at least 0; a non-finite one counts as 0). Default
  // ease OutQuad, one loop, no delay.
  TweenId To(int dims, Source source, Sink sink, const Value& end, double duration);
  // A shake around the source's value (x and y; z too with shakeZ) for `duration`
  // seconds; linear ease. Its points come from the manager's seeded sequence, so the
  // same script on the same clock shakes the same way.
  TweenId Shake(Source source, Sink sink, double duration, const ShakeOptions& options);

  bool IsAlive(TweenId id) const;

  // Settings; each does nothing on a dead id.
  void SetEase(TweenId id, Ease ease);
  void SetDelay(TweenId id, double seconds);  // clamped to at least 0
  // `loops`: the number of times the tween plays; any negative count is endless, 0 counts
  // as 1. A tween of duration 0 completes at its first step, whatever its loops.
  void SetLoops(TweenId id, int32_t loops, LoopType type = LoopType::Restart);
  void SetTarget(TweenId id, Target target);
  // An owner tag (a Lua state): KillOwnedBy drops every tween of one owner at once.
  void SetOwner(TweenId id, const void* owner);
  // A one-component tween of an owner may hand its values to `receiver` (as `key`) in
  // place of its sink. The manager still uses the sink on the frames with more to do
  // (its start, a loop's or the tween's end, a destroyed target): the receiver and the
  // sink must mean the same. Frames batch runs of such tweens between other callbacks, so
  // the callback order stays the slot order; a tween changed by a callback after its
  // value was batched is stepped again from its state before the frame.
  void SetBatch(TweenId id, BatchReceiver* receiver, int32_t key);

  // Completion and kill actions; Take moves the current one out (empty on a dead id).
  Action TakeOnComplete(TweenId id);
  void SetOnComplete(TweenId id, Action action);
  Action TakeOnKill(TweenId id);
  void SetOnKill(TweenId id, Action action);

  void Kill(TweenId id, bool complete = false);
  // The tweens whose target key is `key`, oldest slot first.
  std::vector<TweenId> FindByTarget(const void* key) const;
  int KillByTarget(const void* key, bool complete = false);
  // Drops every tween of `owner` without running their actions (their owner is going away).
  void KillOwnedBy(const void* owner);

  // One frame of `deltaTime` seconds.
  void Update(double deltaTime);

  // Live counts: tweens alive, of them those playing (past their delay), free slots.
  int ActiveCount() const { return active_; }
  int PlayingCount() const;
  int PooledCount() const { return static_cast<int>(free_.size()); }

  // Drops every tween without running actions and forgets the pool (Engine::Reset).
  void Reset();

 private:
  friend class engine::ProcessState;
  TweenManager() = default;

  // What a frame's step reads comes first (two cache lines): the update walks every slot.
  struct alignas(64) Tween {
    uint32_t index = 0;
    uint32_t generation = 1;
    bool alive = false;
    bool ending = false;      // completing or killed: no more steps, the id is dead
    bool freePending = false;  // ended inside one of its own callbacks
    bool isShake = false;
    bool started = false;
    bool watchesObject = false;  // target.hasObject
    int dims = 1;
    Ease ease = kDefaultEase;
    LoopType loopType = LoopType::Restart;
    int32_t loops = 1;        // -1: endless
    int32_t batchKey = 0;
    int busy = 0;             // callbacks of this tween running
    double duration = 0;
    double delayLeft = 0;
    double time = 0;          // within the current loop (Hot::time while the tween is fast)
    int64_t loopsDone = 0;
    BatchReceiver* batch = nullptr;
    const void* owner = nullptr;
    Value start{};
    Value end{};
    Target target;
    Source source;
    Sink sink;
    Action onComplete;
    Action onKill;
    ShakeOptions shake;
    uint64_t seed = 0;
  };
  // What the frame reads of each slot, next to each other in one array: a batched float
  // tween between a start and an end of its loops (`fast`) is stepped from here alone,
  // and its `time` here is the one that counts. Anything else that reads or changes the
  // tween first makes it slow again (Slow); a step on the slow path makes it fast again.
  struct Hot {
    double time = 0;
    double inverse = 0;  // 1 / duration
    float start = 0;
    float end = 0;
    uint32_t generation = 1;
    int32_t batchKey = 0;
    uint32_t group = 0;  // its receiver and owner: groups_[group]
    uint8_t ease = static_cast<uint8_t>(kDefaultEase);
    bool fast = false;
    bool flip = false;  // an odd loop of a yoyo: it plays backwards
  };
  static_assert(sizeof(Hot) == 40);
  // The receivers and owners of batched tweens, each pair once (a Hot names its pair).
  struct Group {
    BatchReceiver* receiver = nullptr;
    const void* owner = nullptr;
  };
  uint32_t GroupOf(BatchReceiver* receiver, const void* owner);
  // The live tween of an id; the non-const form also marks its batched value stale and
  // makes the tween slow.
  Tween* Find(TweenId id);
  const Tween* Find(TweenId id) const;
  void MarkStale(Tween& t);
  bool Batch(Tween& t, double dt);
  size_t BatchRun(size_t i, size_t n, double dt);
  void Pend(const Tween& t, double value);
  Tween& Slow(size_t i);
  Hot& MakeFast(Tween& t);
  size_t FlushBatch();
  Value ValueAt(const Tween& t, double loopTime, int64_t loopIndex) const;
  TweenId Add(Tween tween);
  void Step(Tween& t, double dt);
  void Apply(Tween& t, double loopTime, int64_t loopIndex);
  void Complete(Tween& t, double loopTime, int64_t loopIndex);
  void Finish(Tween& t, bool completed);
  void Free(Tween& t);
  template <class F>
  void Guarded(Tween& t, F&& call);
  Value ShakeAt(const Tween& t, float share) const;

  // The slots in chunks: addresses stay (a callback may add tweens while one runs) and
  // neighbours sit next to each other in memory (the update walks them in order).
  class Slots {
   public:
    size_t size() const { return size_; }
    Tween& operator[](size_t i) { return chunks_[i / kChunk][i % kChunk]; }
    const Tween& operator[](size_t i) const { return chunks_[i / kChunk][i % kChunk]; }
    void emplace_back() {
      if (size_ % kChunk == 0) chunks_.push_back(std::make_unique<Tween[]>(kChunk));
      ++size_;
      hot.emplace_back();
    }
    std::vector<Hot> hot;  // one per slot

   private:
    static constexpr size_t kChunk = 256;
    std::vector<std::unique_ptr<Tween[]>> chunks_;
    size_t size_ = 0;
  };
  Slots slots_;
  std::vector<uint32_t> free_;
  int active_ = 0;
  // The frame's batched values not yet handed on (all of one receiver and owner), and
  // for each the tween and its time before the frame's step; in slot order.
  struct PendingStep {
    uint32_t index;
    uint32_t generation;
    double time;
  };
  // A growing array of plain entries whose new tail is written in place (a std::vector
  // would zero it first, and check its room at every entry).
  template <class T>
  class Buffer {
   public:
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T* data() { return data_.get(); }
    T& operator[](size_t i) { return data_[i]; }
    const T& operator[](size_t i) const { return data_[i]; }
    void clear() { size_ = 0; }
    void push_back(const T& v) { *Grow(1) = v; }
    // Room for `count` more entries at the end, counted in the size; Truncate gives back
    // what was not written.
    T* Grow(size_t count) {
      if (size_ + count > capacity_) {
        const size_t capacity = std::max({capacity_ * 2, size_ + count, size_t{64}});
        auto data = std::make_unique_for_overwrite<T[]>(capacity);
        std::copy_n(data_.get(), size_, data.get());
        data_ = std::move(data);
        capacity_ = capacity;
      }
      T* tail = data_.get() + size_;
      size_ += count;
      return tail;
    }
    void Truncate(size_t size) { size_ = std::min(size, size_); }

   private:
    std::unique_ptr<T[]> data_;
    size_t size_ = 0;
    size_t capacity_ = 0;
  };
  Buffer<BatchEntry> pending_;
  Buffer<PendingStep> pendingSteps_;
  // BatchRun's scratch, one per tween of the run: positions and then eased shares, and the
  // ends of each value.
  struct Ends {
    float start, end;
  };
  std::vector<float> shares_;
  std::vector<Ends> ends_;
  std::vector<size_t> stretches_;
  std::vector<Group> groups_;
  uint32_t pendingGroup_ = 0;  // the receiver and owner of the entries in pending_
  bool flushing_ = false;
  uint64_t shakeSeed_ = 0x6a09e667f3bcc909ull;
};

// Logs an exception of a tween callback as the manager does ("tween callback failed: ").
void ReportCallbackError(const std::exception& e);

// The live counts, as the profiler reads them.
int PlayingCount();
int PooledCount();

}  // namespace engine::tween
