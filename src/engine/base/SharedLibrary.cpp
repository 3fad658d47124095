/*
 * Owns one dlopen handle together with the name it was opened under. Opening drops any earlier
 * library, tries the names in order and then resolves the symbols, so the object ends up either
 * fully resolved or closed.
 */
#include "engine/base/SharedLibrary.h"

#include <dlfcn.h>

#include <utility>

namespace engine::base {

SharedLibrary::~SharedLibrary() { Close(); }

SharedLibrary::SharedLibrary(SharedLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), soname_(std::move(other.soname_)) {}

SharedLibrary& SharedLibrary::operator=(SharedLibrary&& other) noexcept {
  if (this != &other) {
    // The handle held so far must be released before it is overwritten, or it would leak.
    Close();
    handle_ = std::exchange(other.handle_, nullptr);
    soname_ = std::move(other.soname_);
  }
  return *this;
}

void SharedLibrary::Close() {
  if (handle_) dlclose(handle_);
  handle_ = nullptr;
  soname_.clear();
}

bool SharedLibrary::Open(std::span<const std::string> sonames, std::span<const SymbolSlot> symbols,
                         std::string* error) {
  Close();
  std::string firstReason;
  for (const std::string& name : sonames) {
    // RTLD_NOW makes a library with unresolved functions fail here, where the next name can be
    // tried, not at a later call.
    if (void* h = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL)) {
      handle_ = h;
      soname_ = name;
      break;
    }
    if (firstReason.empty()) {
      const char* reason = dlerror();
      firstReason = reason ? reason : name + ": cannot be opened";
    }
  }
  if (!handle_) {
    if (error) *error = sonames.empty() ? std::string("no library name to open") : firstReason;
    return false;
  }
  void* h = handle_;
  if (!Resolve(symbols, [h](const char* name) { return dlsym(h, name); }, soname_, error)) {
    Close();
    return false;
  }
  return true;
}

}  // namespace engine::base
