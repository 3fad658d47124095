/*
 * Turns a script name into the content of a file. ReadFile normalizes the name, asks the bundles
 * when bundle mode is on, and falls back to the search paths. The first hit ends the search and is
 * recorded in lastSource_, which a miss leaves unchanged. A refused name gives nullopt before any
 * lookup.
 */
#include "binding/ScriptReader.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "engine/base/RegularFile.h"

namespace binding {

namespace {
std::string Lower(std::string_view s) {
  std::string out(s);
  // tolower is undefined for negative values, hence the unsigned char for bytes above 127.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}
}  // namespace

// Trailing slashes go before the comparison, so "scripts/" and "scripts" count as one folder; a
// lone "/" is kept.
void ScriptReader::AddSearchPath(std::string dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  if (std::find(searchPaths_.begin(), searchPaths_.end(), dir) == searchPaths_.end()) searchPaths_.push_back(std::move(dir));
}

void ScriptReader::RemoveSearchPath(std::string_view dir) {
  std::string d(dir);
  while (d.size() > 1 && d.back() == '/') d.pop_back();
  searchPaths_.erase(std::remove(searchPaths_.begin(), searchPaths_.end(), d), searchPaths_.end());
}

void ScriptReader::AddBundle(std::string key, Bundle bundle) {
  if (!bundle) return;
  bundles_.emplace(std::move(key), std::move(bundle));  // keeps an existing one
}

bool ScriptReader::HasBundle(std::string_view key) const { return bundles_.find(key) != bundles_.end(); }

std::string ScriptReader::ModuleFile(std::string_view moduleName) {
  std::string file(moduleName);
  // The suffix must go before dots become slashes: "ui.main.lua" gives "ui/main.lua", not
  // "ui/main/lua.lua".
  if (file.size() > 4 && file.compare(file.size() - 4, 4, ".lua") == 0) file.resize(file.size() - 4);
  std::replace(file.begin(), file.end(), '.', '/');
  return file + ".lua";
}

std::string ScriptReader::NormalizeFileName(std::string_view fileName) {
  std::string name(fileName);
  // Backslashes are converted first so that "a\..\b" splits into the same pieces as "a/../b" and
  // is refused.
  std::replace(name.begin(), name.end(), '\\', '/');
  if (name.empty() || name.front() == '/') return {};
  std::string_view rest = name;
  while (!rest.empty()) {
    size_t slash = rest.find('/');
    std::string_view piece = rest.substr(0, slash);
    if (piece == ".." || piece.empty()) return {};
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  size_t lastSlash = name.rfind('/');
  size_t lastDot = name.rfind('.');
  // A dot before the last slash belongs to a folder: "v1.2/main" still gets ".lua", while
  // "v1.2/main.txt" stays as it is.
  if (lastDot == std::string::npos || (lastSlash != std::string::npos && lastDot < lastSlash)) name += ".lua";
  return name;
}

std::vector<std::string> ScriptReader::BundleKeys(std::string_view fileName) {
  std::vector<std::string> keys;
  size_t slash = fileName.rfind('/');
  std::string dir = slash == std::string_view::npos ? std::string() : Lower(fileName.substr(0, slash));
  // For "UI/Shop/Main.lua" dir starts as "ui/shop", giving "lua_ui_shop", then "lua_ui".
  while (!dir.empty()) {
    std::string key = "lua_" + dir;
    std::replace(key.begin(), key.end(), '/', '_');
    keys.push_back(std::move(key));
    size_t up = dir.rfind('/');
    dir = up == std::string::npos ? std::string() : dir.substr(0, up);
  }
  keys.push_back("lua");
  return keys;
}

std::string ScriptReader::BundleEntry(std::string_view fileName) { return Lower(fileName); }

std::optional<std::string> ScriptReader::ReadFromBundles(const std::string& fileName) {
  std::string entry = BundleEntry(fileName);
  for (const std::string& key : BundleKeys(fileName)) {
    auto it = bundles_.find(key);
    if (it == bundles_.end()) continue;
    // An empty string still counts as found; only nullopt moves on to the next key.
    if (auto content = it->second(entry)) {
      lastSource_ = key + ":" + entry;
      return content;
    }
  }
  return std::nullopt;
}

std::optional<std::string> ScriptReader::ReadFromSearchPaths(const std::string& fileName) {
  for (const std::string& dir : searchPaths_) {
    std::filesystem::path path = std::filesystem::path(dir) / fileName;
    std::error_code ec;
    // With ec a file system error does not throw; the folder is skipped like one without the file.
    if (!std::filesystem::is_regular_file(path, ec)) continue;
    std::string content = engine::ReadRegularFile(path.string());
    lastSource_ = path.string();
    return content;
  }
  return std::nullopt;
}

std::optional<std::string> ScriptReader::ReadFile(std::string_view fileName) {
  std::string name = NormalizeFileName(fileName);
  if (name.empty()) return std::nullopt;
  if (bundleMode_) {
    if (auto content = ReadFromBundles(name)) return content;
  }
  return ReadFromSearchPaths(name);
}

}  // namespace binding
