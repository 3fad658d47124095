// Preferences in the engine's preference store, under per-user keys. The store writes
// every change through, so no explicit save is requested.
#include "core/AppConst.h"
#include "engine/platform/PlayerPrefs.h"
#include "util/Util.h"

namespace GameHost {

using engine::PlayerPrefs;

// Reads and writes preferences whose stored name is built by GetKey, which every other method here
// calls, so a value is found again only with the same key and user. The name is prefix, user id,
// '_' and key: with prefix "P", user "7" and key "sound" it is "P7_sound". Changing this layout
// would orphan values already stored.
std::string Util::GetKey(std::string_view key, std::optional<std::string_view> userId) {
  std::string stored = AppConst::AppPrefix;
  // Only an absent id falls back to AppConst::UserId; an empty one is used as it is.
  stored += userId ? *userId : std::string_view(AppConst::UserId);
  stored += '_';
  stored += key;
  return stored;
}

int32_t Util::GetInt(std::string_view key, std::optional<std::string_view> userId) {
  // A missing key reads as 0, just like a stored 0; HasKey tells them apart.
  return PlayerPrefs::GetInt(GetKey(key, userId), 0);
}

void Util::SetInt(std::string_view key, int32_t value, std::optional<std::string_view> userId) {
  PlayerPrefs::SetInt(GetKey(key, userId), value);
}

float Util::GetFloat(std::string_view key, std::optional<std::string_view> userId) {
  return PlayerPrefs::GetFloat(GetKey(key, userId), 0.0f);
}

void Util::SetFloat(std::string_view key, float value, std::optional<std::string_view> userId) {
  PlayerPrefs::SetFloat(GetKey(key, userId), value);
}

std::string Util::GetString(std::string_view key, std::optional<std::string_view> userId) {
  return PlayerPrefs::GetString(GetKey(key, userId), "");
}

void Util::SetString(std::string_view key, std::string_view value, std::optional<std::string_view> userId) {
  PlayerPrefs::SetString(GetKey(key, userId), std::string(value));
}

bool Util::HasKey(std::string_view key, std::optional<std::string_view> userId) {
  return PlayerPrefs::HasKey(GetKey(key, userId));
}

void Util::RemoveData(std::string_view key, std::optional<std::string_view> userId) {
  PlayerPrefs::DeleteKey(GetKey(key, userId));
}

}  // namespace GameHost
