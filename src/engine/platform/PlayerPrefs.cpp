#include "engine/platform/PlayerPrefs.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include "engine/platform/Application.h"
#include "engine/base/Format.h"
#include "engine/base/Log.h"
#include "engine/base/ProcessState.h"

namespace engine {

namespace {

enum Kind { kInt = 0, kFloat = 1, kString = 2 };

std::mutex g_mutex;
struct Store {
  std::unique_ptr<SQLite::Database> db;
  std::string openPath;  // the file db belongs to ("" while in memory after a failure)
  std::string failedPath;
  void Reset() { PlayerPrefs::Close(); }
};
Store& TheStore() { return ProcessState::Get<Store>(); }

void CreateSchema(SQLite::Database& db) {
  db.exec("CREATE TABLE IF NOT EXISTS prefs (key TEXT PRIMARY KEY NOT NULL, kind INTEGER NOT NULL, value)");
}

// The open database for the current data directory (opened on first use).
SQLite::Database& Db() {
  std::string path = PlayerPrefs::StorePath();
  if (TheStore().db && (TheStore().openPath == path || TheStore().failedPath == path)) return *TheStore().db;
  TheStore().db.reset();
  TheStore().openPath.clear();
  TheStore().failedPath.clear();
  try {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    auto db = std::make_unique<SQLite::Database>(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db->exec("PRAGMA journal_mode=WAL");
    db->exec("PRAGMA synchronous=NORMAL");
    CreateSchema(*db);
    TheStore().db = std::move(db);
    TheStore().openPath = path;
  } catch (const std::exception& e) {
    Log::Error(Format("PlayerPrefs: cannot open {0} ({1}); preferences are kept in memory for this session",
                      path, e.what()));
    TheStore().db = std::make_unique<SQLite::Database>(":memory:", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    CreateSchema(*TheStore().db);
    TheStore().failedPath = path;
  }
  return *TheStore().db;
}

template <class Bind>
void Store(const std::string& key, Kind kind, Bind bindValue) {
  std::lock_guard lock(g_mutex);
  try {
    SQLite::Statement st(Db(), "INSERT OR REPLACE INTO prefs (key, kind, value) VALUES (?, ?, ?)");
    st.bind(1, key);
    st.bind(2, static_cast<int>(kind));
    bindValue(st, 3);
    st.exec();
  } catch (const std::exception& e) {
    Log::Error(Format("PlayerPrefs: cannot store {0}: {1}", key, e.what()));
  }
}

template <class T, class Read>
std::optional<T> Load(const std::string& key, Kind kind, Read read) {
  std::lock_guard lock(g_mutex);
  try {
    SQLite::Statement st(Db(), "SELECT value FROM prefs WHERE key = ? AND kind = ?");
    st.bind(1, key);
    st.bind(2, static_cast<int>(kind));
    if (st.executeStep()) return read(st.getColumn(0));
  } catch (const std::exception& e) {
    Log::Error(Format("PlayerPrefs: cannot read {0}: {1}", key, e.what()));
  }
  return std::nullopt;
}

void Execute(const char* sql, const std::string* key) {
  std::lock_guard lock(g_mutex);
  try {
    SQLite::Statement st(Db(), sql);
    if (key) st.bind(1, *key);
    st.exec();
  } catch (const std::exception& e) {
    Log::Error(Format("PlayerPrefs: {0} failed: {1}", sql, e.what()));
  }
}

}  // namespace

namespace {
constexpr const char* kStoreFileName = "prefs.sqlite";
}

std::string PlayerPrefs::StorePath() {
  return (std::filesystem::path(Application::persistentDataPath()) / kStoreFileName).string();
}

std::vector<std::string> PlayerPrefs::StoreFileNames() {
  const std::string name = kStoreFileName;
  return {name, name + "-wal", name + "-shm", name + "-journal"};
}

int PlayerPrefs::GetInt(const std::string& key, int defaultValue) {
  return Load<int>(key, kInt, [](const SQLite::Column& c) { return c.getInt(); }).value_or(defaultValue);
}

void PlayerPrefs::SetInt(const std::string& key, int value) {
  Store(key, kInt, [value](SQLite::Statement& st, int i) { st.bind(i, value); });
}

float PlayerPrefs::GetFloat(const std::string& key, float defaultValue) {
  return Load<float>(key, kFloat, [](const SQLite::Column& c) { return static_cast<float>(c.getDouble()); })
      .value_or(defaultValue);
}

void PlayerPrefs::SetFloat(const std::string& key, float value) {
  Store(key, kFloat, [value](SQLite::Statement& st, int i) { st.bind(i, static_cast<double>(value)); });
}

std::string PlayerPrefs::GetString(const std::string& key, const std::string& defaultValue) {
  return Load<std::string>(key, kString, [](const SQLite::Column& c) { return c.getString(); })
      .value_or(defaultValue);
}

void PlayerPrefs::SetString(const std::string& key, const std::string& value) {
  // Bound with its length: the value may hold any bytes, NULs included.
  Store(key, kString, [&value](SQLite::Statement& st, int i) { st.bind(i, value); });
}

bool PlayerPrefs::HasKey(const std::string& key) {
  std::lock_guard lock(g_mutex);
  try {
    SQLite::Statement st(Db(), "SELECT 1 FROM prefs WHERE key = ?");
    st.bind(1, key);
    return st.executeStep();
  } catch (const std::exception& e) {
    Log::Error(Format("PlayerPrefs: cannot read {0}: {1}", key, e.what()));
    return false;
  }
}

void PlayerPrefs::DeleteKey(const std::string& key) { Execute("DELETE FROM prefs WHERE key = ?", &key); }
void PlayerPrefs::DeleteAll() { Execute("DELETE FROM prefs", nullptr); }

void PlayerPrefs::Save() {
  std::lock_guard lock(g_mutex);
  try {
    if (TheStore().db && !TheStore().openPath.empty()) TheStore().db->exec("PRAGMA wal_checkpoint(TRUNCATE)");
  } catch (const std::exception& e) {
    Log::Error(Format("PlayerPrefs: save failed: {0}", e.what()));
  }
}

void PlayerPrefs::Close() {
  std::lock_guard lock(g_mutex);
  TheStore().db.reset();
  TheStore().openPath.clear();
  TheStore().failedPath.clear();
}

}  // namespace engine
