#pragma once
// Action configurations (asset kind "actionagent", source files "*.actionagent"): per
// animation state of a character, the moments at which its clips' events shake the
// camera, play a sound or spawn an effect. JSON, every key optional (the default shown),
// unknown keys refused:
//   {"actionList": [{
//      "aniClipDesc": "", "aniClipPath": "", "aniStateName": "",
//      "aniStateType": 1..18 or its name ("Attack01"),         required
//      "actionFireDatas": [{                                  fire index 1, 2, ...
//         "subNodeName": "",
//         "cameraShakeData": {"shakeAmount": [0,0,0], "rotationAmount": [0,0,0],
//                             "distance": 0, "speed": 0, "fireTime": 0},
//         "effectData": {"fireTime": 0, "effectPath": "", "effectObj": {object template},
//                        "deadTime": 0, "bLinkTaget": false, "bHasMoving": false,
//                        "offsetPos": [0,0,0]},
//         "audioData": {"audioClipPath": "", "audioClip": "clip name", "fireTime": 0}}],
//      "cameraZoomData": {"startTime": 0, "stayTime": 0, "endTime": 0, "speed": 0},
//      "stopAniData": {"startTime": 0, "endTime": 0}}]}
// A fireTime of 0 means "not fired". "effectObj" is the effect's object template written
// in place (the .prefab format); absent or null, the effect has none. Numbers must be
// finite, times and lengths non-negative; lists hold at most kMaxEntries entries; the
// text nests at most kMaxDepth levels.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <glm/glm.hpp>

#include "engine/scene/Object.h"

namespace engine {

class ObjectTemplate;

enum class AniStateType : int32_t {
  Idle = 1, Run, Jump, Jump_Start, Jump_End, Attack01, Attack02, Attack03, Die, Damage,
  Skill01, Skill02, Skill03, Skill04, Skill05, Skill06, Skill07, Skill08
};
// The value of a name ("Attack01"); nullopt for an unknown one.
std::optional<AniStateType> AniStateTypeOf(std::string_view name);

struct CameraShakeData {
  glm::vec3 shakeAmount{0}, rotationAmount{0};
  float distance = 0, speed = 0, fireTime = 0;
};
struct EffectData {
  float fireTime = 0;
  std::string effectPath;
  std::shared_ptr<const ObjectTemplate> effectObj;
  float deadTime = 0;
  bool bLinkTaget = false, bHasMoving = false;
  glm::vec3 offsetPos{0};
};
struct AudioData {
  std::string audioClipPath;
  std::string audioClip;  // the clip's name; empty: none
  float fireTime = 0;
};
struct AcitonFireData {
  std::string subNodeName;
  CameraShakeData cameraShakeData;
  EffectData effectData;
  AudioData audioData;
};
struct CameraZoomData {
  float startTime = 0, stayTime = 0, endTime = 0;
  int32_t speed = 0;
};
struct StopAniData {
  float startTime = 0, endTime = 0;
};
struct ActionData {
  std::string aniClipDesc, aniClipPath;
  AniStateType aniStateType = AniStateType::Idle;
  std::vector<AcitonFireData> actionFireDatas;
  CameraZoomData cameraZoomData;
  std::string aniStateName;
  StopAniData stopAniData;
};

class ActionAgent : public Object {
 public:
  static constexpr const char* kKind = "actionagent";
  static constexpr size_t kMaxEntries = 10000;
  // Lists and objects nested deeper than this (effect templates included) are refused.
  static constexpr size_t kMaxDepth = 96;
  // Throws std::invalid_argument naming the offending entry ("actionList[2].effectData: ...").
  static std::shared_ptr<ActionAgent> Parse(std::string_view json);
  const char* TypeName() const override { return "ActionAgent"; }
  std::vector<ActionData> actionList;
};

}  // namespace engine
