#include "engine/assets/AssetBundle.h"

#include <zip.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "engine/assets/Assets.h"
#include "engine/base/Format.h"
#include "engine/base/Log.h"
#include "engine/base/RegularFile.h"
#include "engine/base/Settings.h"
#include "engine/base/ProcessState.h"

namespace engine {

namespace {

std::mutex g_registryMutex;
struct LoadedBundles {
  std::map<std::string, std::shared_ptr<AssetBundle>> byPath;  // by normalised path
  void Reset() { AssetBundle::UnloadAllAssetBundles(true); }
};
std::map<std::string, std::shared_ptr<AssetBundle>>& Loaded() { return ProcessState::Get<LoadedBundles>().byPath; }

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

std::string RegistryKey(const std::string& path) {
  std::error_code ec;
  auto canonical = std::filesystem::weakly_canonical(path, ec);
  return ec ? path : canonical.string();
}

// 2000-01-01 00:00 in MS-DOS form, the time stamp of every written entry (set as DOS
// fields so the local time zone cannot change the bytes).
constexpr zip_uint16_t kFixedDosTime = 0;
constexpr zip_uint16_t kFixedDosDate = (20 << 9) | (1 << 5) | 1;

// Bundles up to this size are read into memory at once when opened: one read instead of
// a seek and read per entry, and the bundle's lock is held for copies only.
constexpr uintmax_t kReadWholeBytes = 1 << 20;

// libzip turns every entry's DOS time into a time_t with mktime while it opens an archive,
// and each mktime takes glibc's time-zone lock several times: workers opening bundles at
// once spent more time handing that lock over than reading. One open at a time takes it
// without a wait.
std::mutex g_openMutex;

zip_t* OpenZip(const std::string& path) {
  std::lock_guard lock(g_openMutex);
  int error = 0;
  return zip_open(path.c_str(), ZIP_RDONLY, &error);
}

zip_t* OpenZip(zip_source_t* source, zip_error_t* error) {
  std::lock_guard lock(g_openMutex);
  return zip_open_from_source(source, ZIP_RDONLY, error);
}

zip_t* OpenArchive(const std::string& path) {
  std::error_code ec;
  uintmax_t size = std::filesystem::file_size(path, ec);
  // An empty file is left to zip_open too: it refuses one, a buffer source would not.
  if (ec || size == 0 || size > kReadWholeBytes) return OpenZip(path);
  std::ifstream in(path, std::ios::binary);
  void* bytes = std::malloc(size);  // owned by the source from here on
  if (!bytes) return nullptr;
  if (!in.read(static_cast<char*>(bytes), static_cast<std::streamsize>(size)) || in.peek() != EOF) {
    std::free(bytes);
    return OpenZip(path);  // changed while read: let libzip say what it is
  }
  zip_error_t zerror;
  zip_error_init(&zerror);
  zip_source_t* source = zip_source_buffer_create(bytes, size, 1, &zerror);
  if (!source) {
    std::free(bytes);
    zip_error_fini(&zerror);
    return nullptr;
  }
  zip_t* zip = OpenZip(source, &zerror);
  if (!zip) zip_source_free(source);
  zip_error_fini(&zerror);
  return zip;
}

uint64_t SettingBytes(const char* key) {
  int64_t v = Settings::GetInt(key);
  return v > 0 ? static_cast<uint64_t>(v) : 0;
}

// Deflate writes at least one bit per 258 bytes of output, so no deflated stream grows
// by more than 1032 times (plus the few bytes of a block head).
constexpr uint64_t kDeflateMaxRatio = 1032;
constexpr uint64_t kDeflateSlackBytes = 1024;

// True when `size` bytes can come out of `compressed` bytes of the method.
bool SizeFitsCompressed(uint64_t size, uint64_t compressed, uint16_t method) {
  if (compressed == UINT64_MAX) return true;
  if (method == ZIP_CM_STORE) return size == compressed;
  if (method == ZIP_CM_DEFLATE) return size <= compressed * kDeflateMaxRatio + kDeflateSlackBytes;
  return true;  // other methods: the read checks the size
}

// Reads the index {"assets": {"name": "kind", ...}} without building a document of it: the
// kinds of the "assets" object (the last one, when the key repeats) that are texts. Other
// members and values of other kinds are skipped.
class IndexReader : public nlohmann::json_sax<nlohmann::json> {
 public:
  // Only names `known` accepts are kept, so an index naming what the archive lacks costs
  // no memory.
  explicit IndexReader(std::function<bool(const std::string&)> known) : known_(std::move(known)) {}
  std::vector<std::pair<std::string, std::string>> kinds;  // name, kind; in index order
  bool hasAssets = false;                                  // the last "assets" is an object

  bool null() override { return Value(); }
  bool boolean(bool) override { return Value(); }
  bool number_integer(number_integer_t) override { return Value(); }
  bool number_unsigned(number_unsigned_t) override { return Value(); }
  bool number_float(number_float_t, const string_t&) override { return Value(); }
  bool string(string_t& v) override {
    if (depth_ == 2 && inAssets_ && known_(key_)) kinds.emplace_back(std::move(key_), std::move(v));
    return Value();
  }
  bool binary(binary_t&) override { return Value(); }
  bool start_object(std::size_t) override { return Open(true); }
  bool key(string_t& k) override {
    if (depth_ == 1) assetsKey_ = k == "assets";
    if (depth_ == 2 && inAssets_) key_ = std::move(k);
    return true;
  }
  bool end_object() override { return Close(); }
  bool start_array(std::size_t) override {
    if (depth_ == 0) return false;  // not an object: not an index
    return Open(false);
  }
  bool end_array() override { return Close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  // A scalar as the value of a top-level "assets" replaces an earlier object.
  bool Value() {
    if (depth_ == 0) return false;
    if (depth_ == 1 && assetsKey_) Replace(false);
    return true;
  }
  bool Open(bool isObject) {
    if (depth_ == 1 && assetsKey_) Replace(isObject);
    ++depth_;
    return true;
  }
  bool Close() {
    if (--depth_ == 1) inAssets_ = false;
    return true;
  }
  void Replace(bool isObject) {
    kinds.clear();
    hasAssets = isObject;
    inAssets_ = isObject;
    assetsKey_ = false;
  }
  std::function<bool(const std::string&)> known_;
  int depth_ = 0;
  bool assetsKey_ = false, inAssets_ = false;
  std::string key_;
};

}  // namespace

std::shared_ptr<AssetBundle> AssetBundle::LoadFromFile(const std::string& path) {
  std::string key = RegistryKey(path);
  {
    std::lock_guard lock(g_registryMutex);
    if (auto it = Loaded().find(key); it != Loaded().end()) return it->second;
  }
  // Opened outside the registry lock, so that workers open different bundles at once.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return nullptr;
  zip_t* zip = OpenArchive(path);
  if (!zip) return nullptr;
  std::shared_ptr<AssetBundle> bundle(new AssetBundle(path, zip));
  std::lock_guard lock(g_registryMutex);
  // Of two opens of one path at once, the first registered is the bundle of both.
  return Loaded().emplace(key, std::move(bundle)).first->second;
}

std::vector<std::shared_ptr<AssetBundle>> AssetBundle::GetAllLoadedAssetBundles() {
  std::lock_guard lock(g_registryMutex);
  std::vector<std::shared_ptr<AssetBundle>> out;
  for (auto& [key, bundle] : Loaded()) out.push_back(bundle);
  return out;
}

void AssetBundle::UnloadAllAssetBundles(bool unloadAllObjects) {
  for (auto& bundle : GetAllLoadedAssetBundles()) bundle->Unload(unloadAllObjects);
}

AssetBundle::AssetBundle(std::string path, zip_t* zip) : Object(std::filesystem::path(path).filename().string()),
                                                        path_(std::move(path)), zip_(zip) {
  zip_int64_t count = zip_get_num_entries(zip_, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(zip_, static_cast<zip_uint64_t>(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME)) continue;
    std::string name = st.name;
    if (name.empty() || name.back() == '/') continue;  // folders
    uint64_t size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
    uint64_t compressed = (st.valid & ZIP_STAT_COMP_SIZE) ? st.comp_size : kUnknownSize;
    uint16_t method = (st.valid & ZIP_STAT_COMP_METHOD) ? st.comp_method : ZIP_CM_DEFAULT;
    if (entries_.count(name)) continue;  // first of duplicate names wins
    entries_[name] = Entry{static_cast<uint64_t>(i), size, compressed, method, kDefaultKind};
    if (name != kIndexEntry) order_.push_back(name);
    lowerNames_.emplace(Lower(name), name);
  }
  ReadIndex();
}

AssetBundle::~AssetBundle() {
  if (zip_) zip_discard(zip_);
}

void AssetBundle::ReadIndex() {
  auto it = entries_.find(kIndexEntry);
  if (it == entries_.end()) return;
  Entry indexEntry = it->second;
  entries_.erase(it);
  lowerNames_.erase(Lower(kIndexEntry));
  auto text = ReadEntry(indexEntry, kIndexEntry, SettingBytes("assetBundleMaxIndexBytes"));
  if (!text) return;
  IndexReader index([this](const std::string& name) { return entries_.count(name) > 0; });
  if (!nlohmann::json::sax_parse(*text, &index) || !index.hasAssets) {
    Log::Warning(Format("AssetBundle {0}: the asset index is not valid JSON of the expected form", path_));
    return;
  }
  for (auto& [name, kind] : index.kinds) {
    auto entry = entries_.find(name);
    if (entry != entries_.end()) entry->second.kind = std::move(kind);
  }
}

const AssetBundle::Entry* AssetBundle::FindEntry(const std::string& name, std::string* actualName) const {
  auto it = entries_.find(name);
  if (it == entries_.end()) {
    auto lower = lowerNames_.find(Lower(name));
    if (lower == lowerNames_.end()) return nullptr;
    it = entries_.find(lower->second);
    if (it == entries_.end()) return nullptr;
  }
  if (actualName) *actualName = it->first;
  return &it->second;
}

std::vector<std::string> AssetBundle::GetAllAssetNames() const {
  std::lock_guard lock(mutex_);
  return zip_ ? order_ : std::vector<std::string>{};
}

bool AssetBundle::Contains(const std::string& name) const {
  std::lock_guard lock(mutex_);
  return zip_ && FindEntry(name) != nullptr;
}

std::string AssetBundle::GetKind(const std::string& name) const {
  std::lock_guard lock(mutex_);
  const Entry* e = zip_ ? FindEntry(name) : nullptr;
  return e ? e->kind : std::string();
}

std::optional<std::string> AssetBundle::LoadBytes(const std::string& name) {
  std::lock_guard lock(mutex_);
  if (!zip_) return std::nullopt;
  std::string actual;
  const Entry* e = FindEntry(name, &actual);
  if (!e) return std::nullopt;
  return ReadEntry(*e, actual, SettingBytes("assetBundleMaxEntryBytes"));
}

std::optional<std::string> AssetBundle::ReadEntry(const Entry& entry, const std::string& name, uint64_t limit) {
  const uint64_t size = entry.size;
  if (size > limit) {
    Log::Error(Format("AssetBundle {0}: entry {1} declares {2} bytes, more than the limit of {3}", path_,
                      Log::Excerpt(name), size, limit));
    return std::nullopt;
  }
  if (!SizeFitsCompressed(size, entry.compressedSize, entry.method)) {
    Log::Error(Format("AssetBundle {0}: entry {1} is damaged (declares {2} bytes from {3} compressed bytes)", path_,
                      Log::Excerpt(name), size, entry.compressedSize));
    return std::nullopt;
  }
  zip_file_t* file = zip_fopen_index(zip_, entry.index, 0);
  if (!file) {
    Log::Error(Format("AssetBundle {0}: cannot open entry {1}: {2}", path_, Log::Excerpt(name), zip_strerror(zip_)));
    return std::nullopt;
  }
  std::string data(size, '\0');
  uint64_t got = 0;
  bool ok = true;
  while (got < size) {
    zip_int64_t n = zip_fread(file, data.data() + got, size - got);
    if (n <= 0) {
      ok = false;
      break;
    }
    got += static_cast<uint64_t>(n);
  }
  char extra;
  // More data than declared, or a read/CRC error, means a damaged archive.
  if (ok && zip_fread(file, &extra, 1) != 0) ok = false;
  zip_fclose(file);
  if (!ok) {
    Log::Error(Format("AssetBundle {0}: entry {1} is damaged (size or checksum mismatch)", path_, Log::Excerpt(name)));
    return std::nullopt;
  }
  return data;
}

std::shared_ptr<Object> AssetBundle::LoadAsset(const std::string& name) {
  std::string kind = GetKind(name);
  if (kind.empty()) return nullptr;
  auto bytes = LoadBytes(name);
  if (!bytes) return nullptr;
  std::string error;
  auto textures = [this](const std::string& texture) -> std::shared_ptr<Object> {
    return GetKind(texture) == kTextureKind ? LoadAsset(texture) : nullptr;
  };
  auto asset = MakeAsset(name, kind, std::move(*bytes), &error, textures);
  if (!asset) {
    Log::Error(Format("AssetBundle {0}: asset {1} is not a valid {2}: {3}", path_, Log::Excerpt(name),
                      Log::Excerpt(kind), Log::Excerpt(error)));
    return nullptr;
  }
  std::lock_guard lock(mutex_);
  loadedAssets_.push_back(asset);
  return asset;
}

void AssetBundle::Unload(bool unloadAllLoadedObjects) {
  std::vector<std::weak_ptr<Object>> loaded;
  {
    std::lock_guard lock(mutex_);
    if (!zip_) return;
    zip_discard(zip_);
    zip_ = nullptr;
    MarkDestroyed();
    loaded.swap(loadedAssets_);
  }
  if (unloadAllLoadedObjects)
    for (auto& weak : loaded)
      if (auto asset = weak.lock()) Destroy(asset.get());
  std::lock_guard lock(g_registryMutex);
  for (auto it = Loaded().begin(); it != Loaded().end(); ++it)
    if (it->second.get() == this) {
      auto keep = std::move(it->second);  // released after the registry is consistent
      Loaded().erase(it);
      break;
    }
}

// --- writing ----------------------------------------------------------------------

void AssetBundleBuilder::Add(std::string name, std::string bytes, std::string kind) {
  assets_.push_back({std::move(name), std::move(bytes), std::move(kind), {}, 0});
}

void AssetBundleBuilder::AddFile(std::string name, std::string file, std::string kind, uint64_t limit) {
  assets_.push_back({std::move(name), {}, std::move(kind), std::move(file), limit});
}

namespace {

// A libzip source reading a file only while zip_close copies it: one file is open at a
// time, whatever the number of assets. `failure` keeps the reader's message, which
// libzip's own error text would lose.
struct FileSource {
  std::string file;
  size_t limit;
  std::string* failure;
  std::unique_ptr<RegularFileReader> reader;
  zip_error_t error;
};

zip_int64_t FileSourceCall(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
  auto* s = static_cast<FileSource*>(state);
  auto fail = [&](const std::exception& e) -> zip_int64_t {
    if (s->failure->empty()) *s->failure = e.what();
    zip_error_set(&s->error, ZIP_ER_READ, 0);
    return -1;
  };
  try {
    switch (command) {
      case ZIP_SOURCE_OPEN:
        s->reader = std::make_unique<RegularFileReader>(s->file, s->limit);
        return 0;
      case ZIP_SOURCE_READ:
        return static_cast<zip_int64_t>(s->reader->Read(static_cast<char*>(data), length));
      case ZIP_SOURCE_CLOSE:
        s->reader.reset();
        return 0;
      case ZIP_SOURCE_STAT: {
        auto* st = static_cast<zip_stat_t*>(data);
        zip_stat_init(st);
        st->size = RegularFileReader(s->file, s->limit).size();
        st->valid |= ZIP_STAT_SIZE;
        return sizeof(*st);
      }
      case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&s->error, data, length);
      case ZIP_SOURCE_FREE:
        zip_error_fini(&s->error);
        delete s;
        return 0;
      case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
      default:
        zip_error_set(&s->error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
  } catch (const std::exception& e) {
    return fail(e);
  }
}

zip_source_t* NewFileSource(zip_t* zip, const std::string& file, uint64_t limit, std::string* failure) {
  auto* state = new FileSource{file, static_cast<size_t>(std::min<uint64_t>(limit, SIZE_MAX)), failure, nullptr, {}};
  zip_error_init(&state->error);
  zip_source_t* src = zip_source_function(zip, FileSourceCall, state);
  if (!src) {
    zip_error_fini(&state->error);
    delete state;
  }
  return src;
}

}  // namespace

void AssetBundleBuilder::Write(const std::string& path) const {
  int error = 0;
  zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!zip) throw std::runtime_error("cannot create bundle " + path);
  nlohmann::json index = {{"assets", nlohmann::json::object()}};
  for (auto& a : assets_) index["assets"][a.name] = a.kind;
  std::string indexText = index.dump();
  std::string failure;  // a file source's reason, when one fails
  auto add = [&](const std::string& name, const std::string& bytes, const Asset* file) {
    // The buffers outlive zip_close (they belong to this builder or this call).
    zip_source_t* src = file ? NewFileSource(zip, file->file, file->limit, &failure)
                             : zip_source_buffer(zip, bytes.data(), bytes.size(), 0);
    zip_int64_t at = src ? zip_file_add(zip, name.c_str(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) : -1;
    if (at < 0 || zip_file_set_dostime(zip, static_cast<zip_uint64_t>(at), kFixedDosTime, kFixedDosDate, 0) != 0) {
      if (src && at < 0) zip_source_free(src);
      std::string why = zip_strerror(zip);
      zip_discard(zip);
      throw std::runtime_error("cannot add " + name + " to bundle " + path + ": " + why);
    }
  };
  // Sorted entries and one fixed time: the same assets always give the same bytes.
  std::vector<const Asset*> sorted;
  for (auto& a : assets_) sorted.push_back(&a);
  std::sort(sorted.begin(), sorted.end(), [](const Asset* x, const Asset* y) { return x->name < y->name; });
  for (auto* a : sorted) add(a->name, a->bytes, a->file.empty() ? nullptr : a);
  add(AssetBundle::kIndexEntry, indexText, nullptr);
  if (zip_close(zip) != 0) {
    std::string why = failure.empty() ? zip_strerror(zip) : failure;
    zip_discard(zip);
    throw std::runtime_error("cannot write bundle " + path + ": " + why);
  }
}

}  // namespace engine
