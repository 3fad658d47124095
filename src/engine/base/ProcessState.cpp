#include "engine/base/ProcessState.h"

#include <mutex>

namespace engine {

// Holds every piece; at exit it destroys them newest first.
struct ProcessState::Owner {
  ~Owner() {
    while (!pieces.empty()) pieces.pop_back();
  }
  std::mutex mutex;
  std::vector<std::unique_ptr<Piece>> pieces;
};

// The one static that holds state: made at the first piece's first use.
ProcessState::Owner& ProcessState::TheOwner() {
  static Owner owner;
  return owner;
}

void ProcessState::Add(std::unique_ptr<Piece> piece) {
  Owner& owner = TheOwner();
  std::lock_guard lock(owner.mutex);
  owner.pieces.push_back(std::move(piece));
}

void ProcessState::Reset() {
  Owner& owner = TheOwner();
  std::vector<Piece*> pieces;
  {
    // A piece's reset may make a piece not used before: outside the lock, over a copy.
    std::lock_guard lock(owner.mutex);
    for (auto& p : owner.pieces) pieces.push_back(p.get());
  }
  for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) (*it)->Reset();
}

std::vector<const char*> ProcessState::PieceNames() {
  Owner& owner = TheOwner();
  std::lock_guard lock(owner.mutex);
  std::vector<const char*> names;
  for (auto& p : owner.pieces) names.push_back(p->Name());
  return names;
}

}  // namespace engine
