#pragma once
// The script file reader: finds script files by name in registered bundles and in an
// ordered list of search paths. One instance per Lua state (binding::SetReader replaces
// it, e.g. with the host's loader); `require`, `dofile`, `loadfile` and DoFile use it.
//
// Names. A module name "A.B.C" is the file "A/B/C.lua" (ModuleFile). A file name
// without an extension gets ".lua". Names with ".." pieces or a leading "/" are refused.
//
// Bundle mode. A bundle is registered under a key with a function that returns the
// bytes of an entry (or nullopt). For the file "A/B/C.lua" the keys tried are
// "lua_a_b", then "lua_a", then "lua" (BundleKeys: "lua_" + the lower-cased folder with
// "/" as "_", then each parent folder, then "lua"); the entry asked for is the
// lower-cased relative path "a/b/c.lua" (BundleEntry). A file found in no bundle is
// then looked for in the search paths. Outside bundle mode only the search paths are
// used, in the order they were added. Entries and files may hold Lua source or LuaJIT
// bytecode.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace binding {

class ScriptReader {
 public:
  using Bundle = std::function<std::optional<std::string>(std::string_view entry)>;

  virtual ~ScriptReader() = default;

  // Appends a folder to the search paths (a folder already listed is not added again).
  void AddSearchPath(std::string dir);
  void RemoveSearchPath(std::string_view dir);
  const std::vector<std::string>& SearchPaths() const { return searchPaths_; }

  void SetBundleMode(bool on) { bundleMode_ = on; }
  bool BundleMode() const { return bundleMode_; }
  // Registers a bundle under `key`; a key registered before keeps its first bundle.
  void AddBundle(std::string key, Bundle bundle);
  bool HasBundle(std::string_view key) const;

  // The content of the script file `fileName`, or nullopt when it is nowhere.
  virtual std::optional<std::string> ReadFile(std::string_view fileName);
  // Where ReadFile found the last file (a path, or "bundle:entry"); for messages.
  const std::string& LastSource() const { return lastSource_; }

  static std::string ModuleFile(std::string_view moduleName);
  static std::string NormalizeFileName(std::string_view fileName);  // empty when refused
  static std::vector<std::string> BundleKeys(std::string_view fileName);
  static std::string BundleEntry(std::string_view fileName);

 protected:
  std::optional<std::string> ReadFromBundles(const std::string& fileName);
  std::optional<std::string> ReadFromSearchPaths(const std::string& fileName);

 private:
  std::vector<std::string> searchPaths_;
  std::map<std::string, Bundle, std::less<>> bundles_;
  bool bundleMode_ = false;
  std::string lastSource_;
};

}  // namespace binding
