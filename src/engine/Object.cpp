/*
 * Numbers objects as they are constructed, from one shared counter.
 */
#include "engine/Object.h"

namespace engine {

namespace {
// Atomic, so threads constructing objects at once get different ids; the first is 1.
std::atomic<uint64_t> g_nextInstanceId{1};
}

Object::Object() : instanceId_(g_nextInstanceId++) {}
Object::Object(std::string name) : name_(std::move(name)), instanceId_(g_nextInstanceId++) {}
Object::~Object() = default;

}  // namespace engine
