/*
 * Writes bundle files into a temporary folder, opens them and checks the names, kinds and bytes
 * they give back. Well-formed bundles come from the builder; archives with no index, a bad index
 * or altered bytes are made with libzip directly. Opening and reading fail separately: a file that
 * is no archive gives a null bundle, while one bad entry fails only its own LoadBytes. An open
 * bundle is shared by path, so tests that use a path again unload it first. Size limits come from
 * Settings, which the fixture clears.
 */
#include <sys/stat.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <thread>

#include "EngineTestSupport.h"
#include "engine/assets/AssetBundle.h"
#include "engine/base/Settings.h"

using namespace engine;

namespace {

class AssetBundleTest : public enginetest::EngineTest {
 protected:
  void TearDown() override {
    // Some tests lower the size limits, which would otherwise still apply in the next test.
    Settings::Clear();
    EngineTest::TearDown();
  }
  enginetest::TempDir dir;
};

// A zip written with libzip directly: stored (uncompressed) entries, no index.
void WritePlainZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries) {
  int err = 0;
  zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  // A fatal assertion returns from this helper only, which is also why it returns void; the
  // calling test goes on.
  ASSERT_NE(zip, nullptr);
  for (auto& [name, bytes] : entries) {
    // The final 0 leaves the buffer with the caller. libzip reads it when the archive is closed,
    // so the entries must stay alive until then.
    zip_source_t* src = zip_source_buffer(zip, bytes.data(), bytes.size(), 0);
    zip_int64_t i = zip_file_add(zip, name.c_str(), src, 0);
    ASSERT_GE(i, 0);
    // Stored entries appear in the file byte for byte, which lets a test find a payload there and
    // change it.
    zip_set_file_compression(zip, static_cast<zip_uint64_t>(i), ZIP_CM_STORE, 0);
  }
  // Closing is the step that writes the file, so errors in writing show up here.
  ASSERT_EQ(zip_close(zip), 0);
}

// A file that cannot be opened gives an empty string, not an error.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The temporary stream is closed at the end of the statement, so the data is in the file on
// return. What the file held before is replaced.
void WriteFile(const std::string& path, const std::string& data) {
  std::ofstream(path, std::ios::binary) << data;
}

}  // namespace

TEST_F(AssetBundleTest, IndexedBundleGivesNamesKindsAndBytes) {
  AssetBundleBuilder builder;
  builder.Add("Main.lua", "print('hi')");
  // The length is given because the data starts with a zero byte, at which a plain C string would
  // end.
  builder.Add("level1", std::string("\0\x01\x02", 3), "scene");
  builder.Add("Hero", "{}", "prefab");
  builder.Write(dir / "a.abpak");

  auto bundle = AssetBundle::LoadFromFile(dir / "a.abpak");
  ASSERT_NE(bundle, nullptr);
  // Archive order; the builder writes entries sorted by name.
  EXPECT_EQ(bundle->GetAllAssetNames(), (std::vector<std::string>{"Hero", "Main.lua", "level1"}));
  // The index is an entry of the archive, but it is not offered as an asset.
  EXPECT_FALSE(bundle->Contains(AssetBundle::kIndexEntry));
  EXPECT_EQ(bundle->GetKind("Main.lua"), "text");
  EXPECT_EQ(bundle->GetKind("level1"), "scene");
  EXPECT_EQ(bundle->GetKind("hero"), "prefab");  // case-insensitive fallback
  EXPECT_EQ(bundle->GetKind("missing"), "");
  EXPECT_EQ(bundle->LoadBytes("level1"), std::string("\0\x01\x02", 3));
  EXPECT_EQ(bundle->LoadBytes("main.lua"), "print('hi')");
  EXPECT_EQ(bundle->LoadBytes("nope"), std::nullopt);
  EXPECT_EQ(AssetBundle::LoadFromFile(dir / "a.abpak"), bundle);  // already loaded
}

// Small bundles are read whole when opened, large ones entry by entry: both read alike,
// and opens of one path from several workers at once give that path's one bundle.
TEST_F(AssetBundleTest, SmallAndLargeBundlesReadAlikeAndConcurrentOpensShareOneBundle) {
  // The fixed seed gives the same payload on every run.
  std::mt19937 rng(3);
  // 300 bytes and 3 MiB, one for each way of reading.
  for (size_t size : {size_t{300}, size_t{3} << 20}) {
    std::string payload(size, '\0');
    for (auto& c : payload) c = static_cast<char>(rng());  // does not compress: the file stays large
    std::string path = dir / ("b" + std::to_string(size) + ".abpak");
    AssetBundleBuilder builder;
    builder.Add("payload", payload, "bytes");
    builder.Add("note", "small");
    builder.Write(path);

    std::vector<std::shared_ptr<AssetBundle>> opened(6);
    std::vector<std::thread> threads;
    // Each thread writes only its own slot and the vector does not grow meanwhile, so the slots
    // need no lock.
    for (auto& slot : opened) threads.emplace_back([&slot, &path] { slot = AssetBundle::LoadFromFile(path); });
    for (auto& t : threads) t.join();
    ASSERT_NE(opened[0], nullptr) << size;
    for (auto& b : opened) EXPECT_EQ(b, opened[0]) << size;
    // One in total, not one per opener; in the second round this also shows that the first round's
    // bundle was unloaded.
    EXPECT_EQ(AssetBundle::GetAllLoadedAssetBundles().size(), 1u) << size;
    EXPECT_EQ(opened[0]->GetKind("payload"), "bytes") << size;
    EXPECT_EQ(opened[0]->LoadBytes("payload"), payload) << size;
    EXPECT_EQ(opened[0]->LoadBytes("note"), "small") << size;
    opened[0]->Unload(false);
  }
}

TEST_F(AssetBundleTest, ZipWithoutIndexHoldsTextAssets) {
  WritePlainZip(dir / "plain.zip", {{"a.txt", "alpha"}, {"dir/b.bytes", "beta"}});
  auto bundle = AssetBundle::LoadFromFile(dir / "plain.zip");
  ASSERT_NE(bundle, nullptr);
  EXPECT_EQ(bundle->GetAllAssetNames(), (std::vector<std::string>{"a.txt", "dir/b.bytes"}));
  // Without an index the kind is "text" whatever the extension, and the folder stays part of the
  // name.
  EXPECT_EQ(bundle->GetKind("dir/b.bytes"), "text");
  EXPECT_EQ(bundle->LoadBytes("dir/b.bytes"), "beta");
}

TEST_F(AssetBundleTest, FilesThatAreNotBundlesGiveNull) {
  WriteFile(dir / "junk.abpak", "this is not a zip archive at all");
  WriteFile(dir / "empty.abpak", "");
  EXPECT_EQ(AssetBundle::LoadFromFile(dir / "junk.abpak"), nullptr);
  EXPECT_EQ(AssetBundle::LoadFromFile(dir / "empty.abpak"), nullptr);
  EXPECT_EQ(AssetBundle::LoadFromFile(dir / "missing.abpak"), nullptr);
  EXPECT_EQ(AssetBundle::LoadFromFile(dir.path().string()), nullptr);  // a folder
}

TEST_F(AssetBundleTest, DamagedEntryAndOversizedEntryAreRefused) {
  std::string payload(4096, 'x');
  WritePlainZip(dir / "d.zip", {{"big", payload}, {"ok", "fine"}});
  std::string data = ReadFile(dir / "d.zip");
  // Changes one byte and keeps the length, so the sizes still agree and only the checksum can
  // reveal it.
  data[data.find(payload) + 100] = 'y';  // breaks the checksum of "big"
  WriteFile(dir / "d.zip", data);
  // The archive still opens, as its directory is intact; the damage comes to light when the entry
  // is read.
  auto bundle = AssetBundle::LoadFromFile(dir / "d.zip");
  ASSERT_NE(bundle, nullptr);
  EXPECT_EQ(bundle->LoadBytes("big"), std::nullopt);
  EXPECT_TRUE(Log::Contains(LogLevel::Error, "damaged"));
  EXPECT_EQ(bundle->LoadBytes("ok"), "fine");

  // Applies to the bundle that is already open: 4096 bytes are now over the limit, so "big" is
  // refused for its size, while the 4 bytes of "ok" pass.
  Settings::SetValue("assetBundleMaxEntryBytes", 1000);
  EXPECT_EQ(bundle->LoadBytes("big"), std::nullopt);
  EXPECT_TRUE(Log::Contains(LogLevel::Error, "more than the limit"));
  EXPECT_EQ(bundle->LoadBytes("ok"), "fine");
}

// A streamed asset is read only while the archive is written: it must then be a regular
// file within its limit, and anything else fails the write at once (a FIFO is never
// waited on) and leaves no archive.
TEST_F(AssetBundleTest, StreamedAssetsAreReadWholeOrFailTheWrite) {
  struct Case {
    const char* name;
    std::function<void(const std::string& file)> arrange;
    const char* failure;  // empty: written
  };
  const Case cases[] = {
      {"regular", [](const std::string& f) { WriteFile(f, "streamed bytes"); }, ""},
      {"empty", [](const std::string& f) { WriteFile(f, ""); }, ""},
      {"at its limit", [](const std::string& f) { WriteFile(f, std::string(64, 's')); }, ""},
      {"over its limit", [](const std::string& f) { WriteFile(f, std::string(65, 's')); }, "is larger than 64 bytes"},
      {"a FIFO", [](const std::string& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0644), 0); }, "is a FIFO, not a regular file"},
      {"gone", [](const std::string&) {}, "cannot be read"},
  };
  for (const Case& c : cases) {
    std::string file = dir / "asset", out = dir / "out.abpak";
    // All cases share one path, and mkfifo fails if something is already there. Removing a missing
    // file is no error.
    std::filesystem::remove(file);
    c.arrange(file);
    AssetBundleBuilder builder;
    builder.Add("small", "in memory");
    // The last argument is the limit in bytes: 64 bytes are written, 65 fail. A missing file is
    // accepted here and fails in Write.
    builder.AddFile("big", file, "bytes", 64);
    // Tests the first character: an empty text means that the write should succeed.
    if (*c.failure) {
      try {
        builder.Write(out);
        ADD_FAILURE() << c.name << ": written";
      } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(c.failure), std::string::npos) << c.name << ": " << e.what();
      }
      EXPECT_FALSE(std::filesystem::exists(out)) << c.name;
      continue;
    }
    builder.Write(out);
    auto bundle = AssetBundle::LoadFromFile(out);
    ASSERT_NE(bundle, nullptr) << c.name;
    EXPECT_EQ(bundle->LoadBytes("big"), ReadFile(file)) << c.name;
    EXPECT_EQ(bundle->GetKind("big"), "bytes") << c.name;
    EXPECT_EQ(bundle->LoadBytes("small"), "in memory") << c.name;
    // Otherwise the next case, which writes the same path, would be given this loaded bundle
    // instead of its own file.
    bundle->Unload(true);
    std::filesystem::remove(out);
  }
}

namespace {

// Sets the uncompressed size that the local and the central header of entry `name` declare.
void DeclareSize(std::string& zip, const std::string& name, uint32_t size) {
  // Writes the low byte first, as zip headers need it: 200 MiB, 0x0C800000, becomes 00 00 80 0C.
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) zip[at + i] = static_cast<char>(v >> (8 * i));
  };
  // Offsets from the start of each header: the name follows the fixed part of 30 or 46 bytes, and
  // the uncompressed size is at 22 or 24. Both headers are changed so that they agree with each
  // other, leaving the compressed size as what contradicts them.
  const struct {
    const char* signature;
    size_t nameAt, sizeAt;
  } headers[] = {{"PK\x03\x04", 30, 22}, {"PK\x01\x02", 46, 24}};
  for (const auto& h : headers) {
    int patched = 0;
    // The signature bytes may also turn up inside data, so the name has to match as well. Only the
    // length of name is compared: another entry whose name begins with it would match too.
    for (size_t at = zip.find(h.signature); at != std::string::npos; at = zip.find(h.signature, at + 1))
      if (zip.compare(at + h.nameAt, name.size(), name) == 0) put32(at + h.sizeAt, size), ++patched;
    // Exactly one header of each kind must be changed; none or several would mean the wrong bytes
    // were hit.
    ASSERT_EQ(patched, 1) << name;
  }
}

}  // namespace

// An entry whose declared size its compressed bytes cannot hold is refused before any of it
// is inflated or its declared size allocated: a stored entry is exactly its compressed size,
// and deflate never grows data by more than 1032 times.
TEST_F(AssetBundleTest, DeclaredSizesTheCompressedBytesCannotHoldAreRefused) {
  const std::string stored(4096, 's'), zeros(100000, '\0');
  const struct {
    const char* name;
    uint16_t method;
    // The size written into the headers. A stored entry of 4096 bytes is refused whether it
    // declares 200 MiB or 100 bytes. For the deflated one, 100 MiB at 1032 to 1 would need over
    // 101,000 compressed bytes, more than the 100,000 zeros take even uncompressed.
    uint32_t declared;
  } cases[] = {
      {"stored_more", ZIP_CM_STORE, 200u << 20},
      {"stored_less", ZIP_CM_STORE, 100},
      {"deflated_more", ZIP_CM_DEFLATE, 100u << 20},
  };
  for (const auto& c : cases) {
    const std::string path = dir / (std::string(c.name) + ".zip");
    int err = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_NE(zip, nullptr);
    const std::string& bytes = c.method == ZIP_CM_STORE ? stored : zeros;
    for (const char* name : {c.name, "ok"}) {
      // "ok" gets the same bytes and method as the altered entry, so the declared size is what
      // sets them apart.
      zip_int64_t i = zip_file_add(zip, name, zip_source_buffer(zip, bytes.data(), bytes.size(), 0), 0);
      ASSERT_GE(i, 0);
      zip_set_file_compression(zip, static_cast<zip_uint64_t>(i), c.method, 0);
    }
    ASSERT_EQ(zip_close(zip), 0);
    std::string data = ReadFile(path);
    // Done on the finished file, because libzip writes the true sizes when it closes the archive.
    DeclareSize(data, c.name, c.declared);
    WriteFile(path, data);

    Log::ClearEntries();
    auto bundle = AssetBundle::LoadFromFile(path);
    ASSERT_NE(bundle, nullptr) << c.name;
    EXPECT_EQ(bundle->LoadBytes(c.name), std::nullopt) << c.name;
    // The text is matched up to "from", leaving out the compressed size, which depends on the
    // deflate implementation.
    EXPECT_TRUE(Log::Contains(LogLevel::Error, "entry " + std::string(c.name) + " is damaged (declares " +
                                                   std::to_string(c.declared) + " bytes from"))
        << c.name;
    EXPECT_EQ(bundle->LoadBytes("ok"), bytes) << c.name << ": the other entries still read";
    bundle->Unload(true);
  }
}

// The index entry has its own limit ("assetBundleMaxIndexBytes"): over it the index is
// left unread, with an error, and every asset reads as text.
TEST_F(AssetBundleTest, AnIndexOverItsLimitIsNotRead) {
  AssetBundleBuilder builder;
  // The names and kinds alone come to 1390 characters, so the index is over the 1024 bytes allowed
  // below and far under the 1 MiB set later.
  for (int i = 0; i < 100; ++i) builder.Add("asset_" + std::to_string(i), "{}", "prefab");
  builder.Write(dir / "many.abpak");
  Settings::SetValue("assetBundleMaxIndexBytes", 1024);
  auto bundle = AssetBundle::LoadFromFile(dir / "many.abpak");
  ASSERT_NE(bundle, nullptr);
  EXPECT_EQ(bundle->GetKind("asset_7"), "text");
  EXPECT_TRUE(Log::Contains(LogLevel::Error, "entry __index.json declares"));
  // Opening a loaded path again gives the same bundle, so the new limit can show only after an
  // unload.
  bundle->Unload(true);
  Settings::SetValue("assetBundleMaxIndexBytes", 1 << 20);
  bundle = AssetBundle::LoadFromFile(dir / "many.abpak");
  ASSERT_NE(bundle, nullptr);
  EXPECT_EQ(bundle->GetKind("asset_7"), "prefab");
}

TEST_F(AssetBundleTest, BadIndexIsWarnedAndIgnored) {
  WritePlainZip(dir / "i.zip", {{"x", "1"}, {AssetBundle::kIndexEntry, "{not json"}});
  auto bundle = AssetBundle::LoadFromFile(dir / "i.zip");
  ASSERT_NE(bundle, nullptr);
  // A broken index costs the bundle its kinds, not its assets: it still opens and "x" falls back
  // to text.
  EXPECT_EQ(bundle->GetKind("x"), "text");
  EXPECT_TRUE(Log::Contains(LogLevel::Warning, "asset index"));
}

// The index is read without a document of it; it means what a whole parse of it means:
// the last "assets" object counts, of it the last text per name, nothing nested elsewhere.
TEST_F(AssetBundleTest, IndexFormsGiveTheKindsTheirDocumentGives) {
  // The kind each index gives "x", and whether it is warned about. In the second row the nested
  // "assets" and the "scene" inside the array do not count, and the later "x" wins. In the third
  // the later "assets" replaces the earlier one, which leaves "x" as text. A kind that is not a
  // text is passed over silently, while an "assets" that is no object, an array at the top, a
  // missing brace or trailing data gives a warning and no kinds.
  const struct {
    const char* index;
    const char* kind;
    bool warned;
  } cases[] = {
      {R"({"assets": {"x": "prefab"}})", "prefab", false},
      {R"({"other": {"assets": {"x": "scene"}}, "assets": {"x": "tile", "y": [1, {"x": "scene"}], "x": "prefab"}})",
       "prefab", false},
      {R"({"assets": {"x": "scene"}, "assets": {"y": "tile"}})", "text", false},
      {R"({"assets": {"x": "scene"}, "assets": 5})", "text", true},
      {R"({"assets": {"x": "scene"}, "assets": ["x", "scene"]})", "text", true},
      {R"({"assets": {"x": 5}})", "text", false},
      {R"({"assets": {"x": {"kind": "scene"}}})", "text", false},
      {R"([{"assets": {"x": "scene"}}])", "text", true},
      {R"({"assets": {"x": "scene"})", "text", true},
      {R"({"assets": {"x": "scene"}} {})", "text", true},
  };
  for (const auto& c : cases) {
    const std::string path = dir / "forms.zip";
    WritePlainZip(path, {{"x", "1"}, {"y", "2"}, {AssetBundle::kIndexEntry, c.index}});
    Log::ClearEntries();
    auto bundle = AssetBundle::LoadFromFile(path);
    ASSERT_NE(bundle, nullptr) << c.index;
    EXPECT_EQ(bundle->GetKind("x"), c.kind) << c.index;
    EXPECT_EQ(Log::Contains(LogLevel::Warning, "asset index"), c.warned) << c.index;
    // Every case writes the same path, so the bundle has to go before the next index can be read.
    bundle->Unload(true);
  }
}

TEST_F(AssetBundleTest, UnloadMakesTheBundleAbsentAndAllowsReloading) {
  AssetBundleBuilder builder;
  builder.Add("k", "v");
  builder.Write(dir / "u.abpak");
  auto bundle = AssetBundle::LoadFromFile(dir / "u.abpak");
  Handle<AssetBundle> handle(bundle);
  bundle->Unload(false);
  // The test still holds the bundle, so the handle goes dead because of the unload and not because
  // the memory was freed.
  EXPECT_FALSE(handle.Alive());
  EXPECT_FALSE(bundle->Contains("k"));
  EXPECT_EQ(bundle->LoadBytes("k"), std::nullopt);
  EXPECT_TRUE(AssetBundle::GetAllLoadedAssetBundles().empty());
  auto again = AssetBundle::LoadFromFile(dir / "u.abpak");
  ASSERT_NE(again, nullptr);
  // The old bundle is still held, so its address cannot be reused: a different pointer really is a
  // new bundle.
  EXPECT_NE(again, bundle);
  EXPECT_EQ(again->LoadBytes("k"), "v");
}
