// GameHost.Util for the scripts: every operation, overload and default, and the members
// DataPath, NetAvailable, IsWifi, IsNet (readable) and path (writable).
#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>

#include "binding/Binding.h"
#include "engine/scene/Animator.h"
#include "engine/scene/GameObject.h"
#include "engine/base/Log.h"
#include "engine/scene/NavMesh.h"
#include "util/Util.h"
#include "util/UtilBinding.h"
#include "util/UtilScene.h"

namespace GameHost {

namespace {

using binding::Bytes;
using binding::Color;
using binding::LuaValue;
using engine::GameObject;
using engine::Transform;
using OptText = std::optional<std::string>;

// The view points into s and owns nothing, so it is good only while s lives; the callers pass it
// straight into a call. Absent stays distinct from empty: GetKey treats an empty user id as a
// given one and falls back to AppConst::UserId only for nullopt.
std::optional<std::string_view> View(const OptText& s) {
  return s ? std::optional<std::string_view>(*s) : std::nullopt;
}

// A script value for the conversions: nil, boolean, number, text or a 64-bit integer
// (LuaJIT's int64_t cdata). Anything else is not a number.
Util::Value ToValue(const char* operation, const std::optional<LuaValue>& o) {
  // A missing argument and an explicit nil both end as the empty Value, which the conversions turn
  // into 0.
  if (!o) return {};
  switch (o->Type()) {
    case LUA_TNONE:
    case LUA_TNIL: return {};
    case LUA_TBOOLEAN: return o->Truthy();
    // Numbers travel as double without rounding here; Int, Long and Float each apply their own. A
    // double is exact for integers only up to 2^53, so larger ones need the int64_t form handled
    // below.
    case LUA_TNUMBER: return static_cast<double>(lua_tonumber(o->L, o->index));
    // The type has just been checked, so the optional text is dereferenced directly.
    case LUA_TSTRING: return *o->String();
    default:
      // Every remaining type gets one try as a 64-bit integer. If that fails, the exception names
      // the operation and the Lua type, for example "Int: a table is not a number".
      if (auto i = binding::Read<int64_t>(o->L, o->index)) return *i;
      throw std::invalid_argument(std::string(operation) + ": a " + lua_typename(o->L, o->Type()) +
                                  " is not a number");
  }
}

// Integral bounds that fit 32 bits pick the integer form (max exclusive); any other
// numbers the float form (both inclusive).
double RandomRange(double min, double max) {
  // The range test makes the casts to int32_t below well defined. NaN fails the floor comparison
  // and infinities fail the bounds, so both go to the float form.
  auto integral = [](double v) { return std::floor(v) == v && v >= INT32_MIN && v <= INT32_MAX; };
  // The choice rests on the values, not on how the script wrote them: 1 and 1.0 are the same
  // number here. Bounds 1 and 10 give 1 to 9, and 0 and 1 can only give 0, while 0.5 and 1 take
  // the float form. The double result holds an int32_t or a float exactly.
  if (integral(min) && integral(max)) return Util::Random(static_cast<int32_t>(min), static_cast<int32_t>(max));
  return Util::Random(static_cast<float>(min), static_cast<float>(max));
}

// Keeps the channel order r, g, b, a for both SetLaser overloads.
glm::vec4 ToVec(const Color& c) { return {c.r, c.g, c.b, c.a}; }

}  // namespace

void BindUtil(lua_State* L) {
  // Functions whose signature already suits the scripts are bound by address. The lambdas adapt
  // the rest: they take std::string where Util takes a view, so the text is owned for the length
  // of the call, they tell the GameObject and Transform forms apart, and they supply defaults for
  // absent arguments. A nil given to IsNumeric answers false without calling Util. Assigning path
  // moves the new pointer into the reference that SharedPath returns, the same one the getter
  // reads.
  binding::Class<Util>(L, "GameHost.Util")
      .StaticFunction("Int", [](std::optional<LuaValue> o) { return Util::Int(ToValue("Int", o)); })
      .StaticFunction("Float", [](std::optional<LuaValue> o) { return Util::Float(ToValue("Float", o)); })
      .StaticFunction("Long", [](std::optional<LuaValue> o) { return Util::Long(ToValue("Long", o)); })
      .StaticFunction("Random", &RandomRange)
      .StaticFunction("Uid", [](const std::string& uid) { return Util::Uid(uid); })
      .StaticFunction("Child", [](GameObject* go, const std::string& subnode) { return UtilScene::Child(go, subnode); },
                      [](Transform* go, const std::string& subnode) { return UtilScene::Child(go, subnode); })
      .StaticFunction("Peer", [](GameObject* go, const std::string& subnode) { return UtilScene::Peer(go, subnode); },
                      [](Transform* go, const std::string& subnode) { return UtilScene::Peer(go, subnode); })
      .StaticFunction("md5", [](const std::string& source) { return Util::md5(source); })
      .StaticFunction("md5file", [](const std::string& file) { return Util::md5file(file); })
      .StaticFunction("ClearChild", [](Transform* go) { UtilScene::ClearChild(go); })
      .StaticFunction("ClearMemory", &Util::ClearMemory)
      .StaticFunction("GCCollect", &Util::GCCollect)
      .StaticFunction("UnloadUnusedAssets", &Util::UnloadUnusedAssets)
      .StaticFunction("CollectLuaGC", &Util::CollectLuaGC)
      .StaticFunction("GetRelativePath", &Util::GetRelativePath)
      .StaticFunction("GetAssetBundlePath", [](const std::string& name) { return Util::GetAssetBundlePath(name); })
      .StaticFunction("GetAssetBundlePathByWWW",
                      [](const std::string& name) { return Util::GetAssetBundlePathByWWW(name); })
      .StaticFunction("GetFileText", [](const std::string& path) { return Util::GetFileText(path); })
      .StaticFunction("AppContentPath", &Util::AppContentPath)
      // A nil message is logged as "Null", as the engine's log does.
      .StaticFunction("Log", [](const OptText& msg) { Util::Log(msg.value_or("Null")); })
      .StaticFunction("LogWarning", [](const OptText& msg) { Util::LogWarning(msg.value_or("Null")); })
      .StaticFunction("LogError", [](const OptText& msg) { Util::LogError(msg.value_or("Null")); })
      .StaticFunction("IsWithinDomain", &Util::IsWithinDomain)
      .StaticFunction("Encode", [](const std::string& message) { return Util::Encode(message); })
      .StaticFunction("Decode", [](const std::string& message) { return Util::Decode(message); })
      .StaticFunction("IsNumeric", [](const OptText& str) { return str && Util::IsNumeric(*str); })
      .StaticFunction("HashToMD5Hex", [](const std::string& s) { return Util::HashToMD5Hex(s); })
      .StaticFunction("GetKey", [](const std::string& key, const OptText& userId) { return Util::GetKey(key, View(userId)); })
      .StaticFunction("GetInt", [](const std::string& key, const OptText& userId) { return Util::GetInt(key, View(userId)); })
      .StaticFunction("HasKey", [](const std::string& key, const OptText& userId) { return Util::HasKey(key, View(userId)); })
      .StaticFunction("SetInt", [](const std::string& key, int32_t value, const OptText& userId) {
        // The userId parameter lives until the call returns, which keeps the view valid. The other
        // preference functions follow the same pattern, and a value must be read back with the
        // same userId it was stored under, because the user is part of the stored key.
        Util::SetInt(key, value, View(userId));
      })
      .StaticFunction("GetFloat",
                      [](const std::string& key, const OptText& userId) { return Util::GetFloat(key, View(userId)); })
      .StaticFunction("SetFloat", [](const std::string& key, float value, const OptText& userId) {
        // The value is narrowed to a 32-bit float on the way in. A script that stores 0.1 and
        // reads it back gets the nearest float, which does not compare equal to its own 0.1.
        Util::SetFloat(key, value, View(userId));
      })
      .StaticFunction("GetString",
                      [](const std::string& key, const OptText& userId) { return Util::GetString(key, View(userId)); })
      .StaticFunction("SetString", [](const std::string& key, const std::string& value, const OptText& userId) {
        // The value is a plain string with no default for nil, unlike the message of Log or the
        // text of SetClipBoardString.
        Util::SetString(key, value, View(userId));
      })
      .StaticFunction("RemoveData", [](const std::string& key, const OptText& userId) { Util::RemoveData(key, View(userId)); })
      .StaticFunction("CalcStringCount", [](const std::string& str) { return Util::CalcStringCount(str); })
      .StaticFunction("CountSize", &Util::CountSize)
      .StaticFunction("QuitGame", &Util::QuitGame)
      .StaticFunction("SetQualityLevel", &Util::SetQualityLevel)
      .StaticFunction("SetClipBoardString", [](const OptText& text) { Util::SetClipBoardString(text.value_or("")); })
      .StaticFunction("AnimatorHasParameter", [](engine::Animator* animator, const std::string& parameter) {
        // The animator pointer is passed on just as it arrives; this layer does not test it.
        return UtilScene::AnimatorHasParameter(animator, parameter);
      })
      .StaticFunction("HasFlag", &Util::HasFlag)
      .StaticFunction("InsertFlag", &Util::InsertFlag)
      .StaticFunction("RemoveFlag", &Util::RemoveFlag)
      .StaticFunction("ParseEnumToInt", [](binding::EnumValue e) {
        // The check has to come before the cast: 4294967297 would otherwise be cut down to 1
        // without notice. Both int32 limits are themselves accepted.
        if (e.value < INT32_MIN || e.value > INT32_MAX)
          throw std::out_of_range("ParseEnumToInt: " + std::to_string(e.value) + " is out of the range of int32");
        // ParseEnumToInt returns its argument unchanged, so the script receives the enum's
        // underlying number.
        return Util::ParseEnumToInt(static_cast<int32_t>(e.value));
      })
      .StaticFunction("PrintMemory", &Util::PrintMemory)
      .StaticFunction("GetHeapMemory", &Util::GetHeapMemory)
      .StaticFunction("HandleTypeFullName", [](const std::string& name) { return Util::HandleTypeFullName(name); })
      .StaticFunction("CreateMD5Str", [](const std::string& content) { return Util::CreateMD5Str(content); })
      .StaticFunction("DESEncrypt", [](Bytes source, const std::string& key) { return Util::DESEncrypt(source.data, key); })
      .StaticFunction("DESDecrypt", [](Bytes source, const std::string& sKey) { return Util::DESDecrypt(source.data, sKey); })
      .StaticFunction("AESEncode",
                      [](const OptText& message, std::optional<int32_t> type, const OptText& key, const OptText& IVVector,
                         std::optional<int32_t> BlockSize) {
                        // Every argument is passed explicitly, so the defaults declared in Util.h
                        // do not apply here. The values 1 and 128 repeat them and must be changed
                        // together with them. A nil key or vector stays absent and selects the
                        // configured default, while an empty string is passed on as a given value.
                        return Util::AESEncode(View(message), type.value_or(1), View(key), View(IVVector),
                                               BlockSize.value_or(128));
                      })
      .StaticFunction("AESDecode",
                      [](const OptText& message, std::optional<int32_t> type, const OptText& key, const OptText& IVVector,
                         std::optional<int32_t> BlockSize) {
                        // Uses the same defaults as AESEncode, so a script that leaves out the
                        // same arguments on both sides decodes with matching settings. Changing a
                        // default in only one of the two would break that round trip.
                        return Util::AESDecode(View(message), type.value_or(1), View(key), View(IVVector),
                                               BlockSize.value_or(128));
                      })
      .StaticFunction("IsInvalidPath",
                      [](GameObject* obj, const glm::vec3& targetPos) { return UtilScene::IsInvalidPath(obj, targetPos); })
      .StaticFunction(
          "SetLaser",
          [](GameObject* obj, const glm::vec3& a, const glm::vec3& b, const Color& c) { UtilScene::SetLaser(obj, a, b, ToVec(c)); },
          [](Transform* trans, const glm::vec3& a, const glm::vec3& b, const Color& c) {
            // Differs from the form above only in taking a Transform. The colour is converted here
            // because UtilScene expects a glm::vec4.
            UtilScene::SetLaser(trans, a, b, ToVec(c));
          })
      .StaticFunction("SetParticleSpeed",
                      [](GameObject* obj, std::optional<float> speed) { UtilScene::SetParticleSpeed(obj, speed.value_or(1.0f)); })
      .StaticFunction("ResartApp", &Util::ResartApp)
      .StaticFunction("DumpMaxCountObjectNames",
                      [](std::optional<int32_t> n, std::optional<bool> includeInactive) {
                        // value_or replaces only an absent argument, so an explicit false still
                        // leaves out inactive objects. A call with just 10 asks for 10 and
                        // includes the inactive ones.
                        return UtilScene::DumpMaxCountObjectNames(n.value_or(100), includeInactive.value_or(true));
                      })
      .StaticFunction("WarmUpShaderVariants", &Util::WarmUpShaderVariants)
      .StaticFunction("LoadVideoResource", [](const std::string& fileName) { return Util::LoadVideoResource(fileName); })
      .StaticFunction("LoadTile", [](const std::string& tileName) { return Util::LoadTile(tileName); })
      .StaticProperty("DataPath", &Util::DataPath)
      .StaticProperty("NetAvailable", &Util::NetAvailable)
      .StaticProperty("IsWifi", &Util::IsWifi)
      .StaticProperty("IsNet", &Util::IsNet)
      .StaticProperty("path", [] { return engine::NavMesh::SharedPath(); },
                      [](std::shared_ptr<engine::NavMeshPath> p) { engine::NavMesh::SharedPath() = std::move(p); });
}

}  // namespace GameHost
