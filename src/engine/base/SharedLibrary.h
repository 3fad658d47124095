#pragma once
// A shared library opened at run time (dlopen) with a table of its symbols resolved, so a
// program that seldom needs a large library does not map it at start. A library or symbol
// that is missing is an error text, never a crash.
#include <span>
#include <string>

namespace engine::base {

// One symbol to resolve: its name and where its address goes (a function pointer's
// address, cast; POSIX makes function and object pointers the same size).
struct SymbolSlot {
  const char* name;
  void** slot;
};

// `SymbolSlot` for a function pointer variable.
template <typename F>
SymbolSlot Slot(const char* name, F*& pointer) {
  return {name, reinterpret_cast<void**>(&pointer)};
}

class SharedLibrary {
 public:
  SharedLibrary() = default;
  ~SharedLibrary();
  SharedLibrary(SharedLibrary&& other) noexcept;
  SharedLibrary& operator=(SharedLibrary&& other) noexcept;
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;

  // Opens the first of `sonames` that loads, then fills every slot of `symbols`. False,
  // with the loader's reason for the first name ("libX.so.1: cannot open shared object
  // file: ...") or "missing symbol X in libX.so.1", leaving this closed.
  bool Open(std::span<const std::string> sonames, std::span<const SymbolSlot> symbols, std::string* error);
  bool isOpen() const { return handle_ != nullptr; }
  const std::string& soname() const { return soname_; }

  // Fills every slot by `find(name)`; false with "missing symbol X in `from`" at the
  // first null (for tables reached through a library's own lookup function).
  template <typename Find>
  static bool Resolve(std::span<const SymbolSlot> symbols, Find&& find, const std::string& from, std::string* error) {
    for (const SymbolSlot& s : symbols) {
      *s.slot = find(s.name);
      if (!*s.slot) {
        if (error) *error = "missing symbol " + std::string(s.name) + " in " + from;
        return false;
      }
    }
    return true;
  }

 private:
  void Close();
  void* handle_ = nullptr;
  std::string soname_;
};

}  // namespace engine::base
