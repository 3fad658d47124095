#pragma once
// The preference store: typed values under text keys, kept in an SQLite file in the
// writable data directory (Application::persistentDataPath() / "prefs.sqlite"). Every
// Set is written through at once, so nothing waits for Save. Reading a key stored with
// another type gives the default. If the file cannot be opened (damaged, no access) the
// error is logged, the file is left untouched and the store runs in memory for the rest
// of the session. Safe to call from any thread.
#include <string>
#include <vector>

namespace engine {

class PlayerPrefs {
 public:
  static int GetInt(const std::string& key, int defaultValue = 0);
  static void SetInt(const std::string& key, int value);
  static float GetFloat(const std::string& key, float defaultValue = 0.0f);
  static void SetFloat(const std::string& key, float value);
  static std::string GetString(const std::string& key, const std::string& defaultValue = "");
  static void SetString(const std::string& key, const std::string& value);
  static bool HasKey(const std::string& key);
  static void DeleteKey(const std::string& key);
  static void DeleteAll();
  // Flushes the write-ahead log into the main file.
  static void Save();

  static std::string StorePath();
  // The names, inside the data directory, of the store's file and of the journal files
  // SQLite keeps beside it.
  static std::vector<std::string> StoreFileNames();
  // Closes the file; the next call opens it again (data directory changes, engine reset).
  static void Close();
};

}  // namespace engine
