/*
 * Numbers objects from an atomic counter starting at 1, keeps the live count balanced between
 * constructors and destructor, and shortens runtime type names.
 */
#include "engine/scene/Object.h"

#include <cxxabi.h>

#include <cstdlib>

#include "engine/base/LiveCounts.h"

namespace engine {

namespace {
std::atomic<uint64_t> g_nextInstanceId{1};
}

Object::Object() : instanceId_(g_nextInstanceId++) { CountLive(LiveKind::Objects, 1); }
Object::Object(std::string name) : name_(std::move(name)), instanceId_(g_nextInstanceId++) {
  CountLive(LiveKind::Objects, 1);
}
Object::~Object() { CountLive(LiveKind::Objects, -1); }
int64_t Object::LiveCount() { return LiveTotal(LiveKind::Objects); }

std::string ShortTypeName(const std::type_info& type) {
  int status = 0;
  char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string full = status == 0 && demangled ? demangled : type.name();
  // The demangler allocates with malloc; freeing null after a failure is harmless.
  std::free(demangled);
  // Namespaces are stripped; template arguments are kept as they are.
  size_t end = full.find('<');
  // Searching back from the first '<' ignores qualifiers inside template arguments:
  // "a::Box<b::Item>" gives "Box<b::Item>".
  size_t cut = full.rfind("::", end == std::string::npos ? std::string::npos : end);
  return cut == std::string::npos ? full : full.substr(cut + 2);
}

}  // namespace engine
