#pragma once
// The host's mutable process state, owned in one place. Each piece is a struct whose
// default value is its fresh state, reached through ProcessState::Get<T>(): made on its
// first use and kept until the process ends. ProcessState::Reset() returns every piece
// made so far to its fresh state, the newest first: through the piece's own Reset() when
// it has one (state guarded by a lock, or owning a thread), else by making it anew. A
// piece added later needs no line in any list of resets.
//
// Get<T>() costs one guarded static read (the piece's address, resolved once per type):
// as cheap as the function-local static it replaces (bench_process_state). References
// stay valid across Reset.
#include <memory>
#include <mutex>
#include <type_traits>
#include <typeinfo>
#include <vector>

namespace engine {

class ProcessState {
 public:
  template <class T>
  static T& Get() {
    static T* const piece = &Own<T>();
    return *piece;
  }

  // Game thread, with no other thread inside the state being reset (tests, Engine::Reset).
  static void Reset();

  // The names of the pieces made so far, oldest first (tests).
  static std::vector<const char*> PieceNames();

 private:
  struct Piece {
    virtual ~Piece() = default;
    virtual void Reset() = 0;
    virtual const char* Name() const = 0;
  };

  template <class T>
  struct Of final : Piece {
    std::unique_ptr<T> value{new T};  // a private constructor may befriend ProcessState
    void Reset() override {
      if constexpr (requires(T& t) { t.Reset(); }) {
        value->Reset();
      } else if constexpr (std::is_move_constructible_v<T> && std::is_move_assignable_v<T>) {
        // The old content is destroyed after the piece is fresh: its destructors may
        // look at the piece.
        T old = std::move(*value);
        *value = T{};
      } else {
        std::destroy_at(value.get());
        std::construct_at(value.get());
      }
    }
    const char* Name() const override { return typeid(T).name(); }
  };

  template <class T>
  static T& Own() {
    auto piece = std::make_unique<Of<T>>();
    T& value = *piece->value;
    Add(std::move(piece));
    return value;
  }
  static void Add(std::unique_ptr<Piece> piece);
  struct Owner;
  static Owner& TheOwner();
};

// A piece guarded by its own lock, made fresh under it; the old content is destroyed
// after the lock is released.
template <class T, class Mutex = std::mutex>
struct Locked {
  Mutex mutex;
  T value{};
  void Reset() {
    T old{};
    std::lock_guard lock(mutex);
    std::swap(old, value);
  }
};

// A service kept across resets: its threads' work belongs to the callers that hold it.
// Owned here all the same, so it ends in the one order of destruction, newest first.
template <class T>
struct Kept {
  T value;
  void Reset() {}
};

}  // namespace engine
