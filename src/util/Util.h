#pragma once
// The scripts' GameHost.Util: where files live, MD5 digests, Base64, preferences under a
// per-user key, bit flags, DES and AES, number conversions, gated logging and memory
// housekeeping (its scene operations are UtilScene.h). Host code uses the modules these
// forward to (engine::ContentPath, engine/base/Digest.h, engine::NetworkStatus). Game
// thread only unless a member says otherwise. Failures are thrown as std::exception with
// the message the calling script sees.
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace engine {
class Object;
}

namespace GameHost {

class Util {
 public:
  // A script value handed to the conversions: nothing, a boolean, an integer (64-bit),
  // a number or a text.
  using Value = std::variant<std::monostate, bool, int64_t, double, std::string>;

  // Turns a byte count into mebibytes in the memory reports.
  static constexpr float MEMORY_DIVIDER = 1.0f / 1048576.0f;

  // ---- Digests and Base64 ------------------------------------------------------------
  // MD5 as 32 lower-case hexadecimal digits.
  static std::string md5(std::string_view source);
  // MD5 of a file's bytes, read in fixed-size chunks. Any failure throws
  // "md5file() fail, error:" followed by the cause.
  static std::string md5file(const std::string& file);
  static std::string HashToMD5Hex(std::string_view sourceStr);
  // MD5 of the ASCII form of `content` (each non-ASCII character counts as "?"), the 16
  // digest bytes read back as ASCII (a byte of 128 or more becomes "?").
  static std::string CreateMD5Str(std::string_view content);
  static std::string Encode(std::string_view message);
  // Throws when `message` is not Base64 (blanks and line breaks are skipped). Byte
  // sequences that are not UTF-8 come back as U+FFFD.
  static std::string Decode(std::string_view message);

  // ---- Ciphers -------------------------------------------------------------------------
  // DES in CBC mode with ANSI X.923 padding; the key's ASCII bytes serve as key and as
  // initialisation vector. The key must be 8 characters.
  static std::vector<uint8_t> DESEncrypt(std::span<const uint8_t> SourceText, std::string_view key);
  static std::vector<uint8_t> DESDecrypt(std::span<const uint8_t> DecryptText, std::string_view sKey);
  // AES text encryption (EncryptionExtension::AESEncryption): Base64 ciphertext of the
  // text and back. `type` 2 is ECB, 4 CFB, anything else CBC; an absent key or vector
  // means the configured default.
  static std::string AESEncode(std::optional<std::string_view> message, int32_t type = 1,
                               std::optional<std::string_view> key = std::nullopt,
                               std::optional<std::string_view> IVVector = std::nullopt, int32_t BlockSize = 128);
  static std::string AESDecode(std::optional<std::string_view> message, int32_t type = 1,
                               std::optional<std::string_view> key = std::nullopt,
                               std::optional<std::string_view> IVVector = std::nullopt, int32_t BlockSize = 128);

  // ---- Bit flags on a 32-bit signed value (pos 0 is the lowest bit) --------------------
  static bool HasFlag(int32_t value, int32_t pos);
  static int32_t InsertFlag(int32_t value, int32_t pos);
  static int32_t RemoveFlag(int32_t value, int32_t pos);

  // ---- Numbers and text ----------------------------------------------------------------
  // Numbers round to the nearest integer, halves to even; integer text is parsed (blanks
  // around it and a sign allowed); nothing gives 0; true/false give 1/0. Out of range or
  // non-numeric text throws.
  static int32_t Int(const Value& o);
  static int64_t Long(const Value& o);
  // The value as a 32-bit float rounded to two decimals, halves to even.
  static float Float(const Value& o);
  static int32_t Random(int32_t min, int32_t max);  // min inclusive, max exclusive
  static float Random(float min, float max);        // both inclusive
  static std::string Uid(std::string_view uid);
  // Non-empty and every character a Unicode number character (Nd, Nl, No). Text that is
  // not UTF-8 is not numeric.
  static bool IsNumeric(std::string_view str);
  static int32_t CalcStringCount(std::string_view str);
  static std::string CountSize(int64_t Size);
  static std::string HandleTypeFullName(std::string_view name);
  static int32_t ParseEnumToInt(int32_t enumIndex) { return enumIndex; }

  // ---- Logging (written only while AppConst::bDebugLog is true) ------------------------
  static void Log(std::string_view msg);
  static void LogWarning(std::string_view msg);
  static void LogError(std::string_view msg);

  // ---- Memory --------------------------------------------------------------------------------
  // A full collection of the Lua host's state, when the host exists.
  static void CollectLuaGC();
  // A full collection of the host's own heap: the C++ heap has no collector, so free heap
  // memory is given back to the system.
  static void GCCollect();
  static void ClearMemory();  // CollectLuaGC, then GCCollect
  static void UnloadUnusedAssets();
  // Logs (through LogError) "MEM(TOTAL):<resident>MB  MEM(ALLOC):<heap in use>MB
  // MEM(LUA):<Lua heap>MB", each figure in MB without fixed decimals.
  static void PrintMemory();
  // The Lua heap in MB (no collection is forced); 0 without a Lua host.
  static float GetHeapMemory();

  // ---- Preferences -----------------------------------------------------------------------
  // AppPrefix + user + "_" + key; the user is `userId` when given (an empty one
  // included), AppConst::UserId otherwise.
  static std::string GetKey(std::string_view key, std::optional<std::string_view> userId = std::nullopt);
  // Stored values; absent keys read as 0, 0 and "".
  static int32_t GetInt(std::string_view key, std::optional<std::string_view> userId = std::nullopt);
  static void SetInt(std::string_view key, int32_t value, std::optional<std::string_view> userId = std::nullopt);
  static float GetFloat(std::string_view key, std::optional<std::string_view> userId = std::nullopt);
  static void SetFloat(std::string_view key, float value, std::optional<std::string_view> userId = std::nullopt);
  static std::string GetString(std::string_view key, std::optional<std::string_view> userId = std::nullopt);
  static void SetString(std::string_view key, std::string_view value,
                        std::optional<std::string_view> userId = std::nullopt);
  static bool HasKey(std::string_view key, std::optional<std::string_view> userId = std::nullopt);
  static void RemoveData(std::string_view key, std::optional<std::string_view> userId = std::nullopt);

  // ---- Application -----------------------------------------------------------------------
  // Sets the engine's quality level (costly changes applied at once); scene fog is on for
  // level 2 only.
  static void SetQualityLevel(int32_t index);
  // Does nothing: the host offers no clipboard.
  static void SetClipBoardString(std::string_view text);
  // Ends the application (exit code 0) after the current frame.
  static void QuitGame();
  // On Android: logs " ResartApp" and relaunches the application through the activity
  // (launch intent with NEW_TASK | CLEAR_TASK, finish, kill of this process). Elsewhere
  // nothing.
  static void ResartApp();  // spelt so on purpose: the scripts' interface

  // ---- Bundled content ---------------------------------------------------------------------
  // Loads "shadervariants/allshadervariants.abpak" and warms up its shader variant
  // collection "AllShaderVariants"; the bundle stays loaded. Throws when the bundle or
  // the collection is missing.
  static void WarmUpShaderVariants();
  // Copies the text asset `fileName` of the bundle "Video/<fileName>.abpak" to the file
  // `fileName` directly inside the writable data directory and returns its path; none
  // when the bundle or the asset is missing. Throws for a name that is not a plain file
  // name (it would leave the data directory) and when writing fails.
  static std::optional<std::string> LoadVideoResource(std::string_view fileName);
  // Always none.
  static std::shared_ptr<engine::Object> LoadTile(std::string_view tileName);

  // ---- Paths -----------------------------------------------------------------------------
  // Writable data directory + "/" + AppName in lower case + "/".
  static std::string DataPath();
  // The package content root for the engine's file reading and HTTP request: on Android
  // "jar:file://" + package file + "!/assets/", elsewhere the package content directory
  // + "/".
  static std::string AppContentPath();
  // A "file:" address of the content root: on a mobile platform "file:///" + DataPath,
  // elsewhere "file://" + package content directory + "/".
  static std::string GetRelativePath();
  // File path of a bundle: the name lower-cased (except "StreamingAssets"), from the data
  // directory when the file is there, else from the package content directory.
  static std::string GetAssetBundlePath(std::string_view assetbundleName);
  // Address of a bundle for the engine's HTTP request (name unchanged), data directory
  // first on both platforms.
  static std::string GetAssetBundlePathByWWW(std::string_view assetbundleName);

  // ---- Network state ---------------------------------------------------------------------
  static bool NetAvailable();  // reachable at all
  static bool IsWifi();        // through a local area network
  static bool IsNet();         // through a carrier data network
  // True when the device's unique identifier (device profile "deviceUniqueIdentifier")
  // equals the test-device identifier (setting "testDeviceId"; none by default).
  static bool IsWithinDomain();

  // ---- Files -----------------------------------------------------------------------------
  // The whole file (a path or a content address, see engine::ContentPath) as UTF-8 text: a UTF-8 byte-order mark is dropped; a UTF-16 (LE/BE) or
  // UTF-32 (LE/BE) mark selects that encoding. Throws when the file cannot be read.
  static std::string GetFileText(const std::string& path);
  // Decodes file bytes as GetFileText does.
  static std::string DecodeText(std::string_view bytes);
};

}  // namespace GameHost
