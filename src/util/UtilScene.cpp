// Operations on the scene graph: finding objects by path, clearing children, lasers,
// particle speed, navigation reachability and the object-name report.
#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>

#include "engine/scene/Animator.h"
#include "engine/base/Format.h"
#include "engine/scene/LineRenderer.h"
#include "engine/scene/NavMeshAgent.h"
#include "engine/scene/ParticleSystem.h"
#include "engine/scene/NavMesh.h"
#include "util/UtilScene.h"

namespace GameHost {

std::shared_ptr<engine::GameObject> UtilScene::Child(engine::Transform* go, std::string_view subnode) {
  engine::Transform* found = Alive(go) ? go->Find(subnode) : nullptr;
  return found ? found->gameObject().self() : nullptr;
}

std::shared_ptr<engine::GameObject> UtilScene::Child(engine::GameObject* go, std::string_view subnode) {
  return Child(Alive(go) ? &go->transform() : nullptr, subnode);
}

std::shared_ptr<engine::GameObject> UtilScene::Peer(engine::Transform* go, std::string_view subnode) {
  return Child(Alive(go) ? go->parent() : nullptr, subnode);
}

std::shared_ptr<engine::GameObject> UtilScene::Peer(engine::GameObject* go, std::string_view subnode) {
  return Peer(Alive(go) ? &go->transform() : nullptr, subnode);
}

void UtilScene::ClearChild(engine::Transform* go) {
  if (!Alive(go)) return;
  // Destroying a child takes it out of the list at once: copy first, then go backwards.
  std::vector<engine::Transform*> children = go->children();
  for (auto it = children.rbegin(); it != children.rend(); ++it) engine::Destroy(&(*it)->gameObject());
}

bool UtilScene::AnimatorHasParameter(const engine::Animator* animator, std::string_view parameter) {
  if (!Alive(animator)) return false;
  for (const auto& p : animator->parameters())
    if (p.name == parameter) return true;
  return false;
}

void UtilScene::SetLaser(engine::GameObject* obj, const glm::vec3& startPos, const glm::vec3& endPos,
                    const glm::vec4& color) {
  if (!Alive(obj)) throw std::runtime_error("SetLaser: no object");
  auto line = obj->GetComponent<engine::LineRenderer>();
  if (!line) throw std::runtime_error("SetLaser: \"" + obj->GetName() + "\" has no line renderer");
  line->material()->SetColor("_Color", color);
  if (line->positionCount() < 2) line->SetPositionCount(2);
  line->SetPosition(0, startPos);
  line->SetPosition(1, endPos);
}

void UtilScene::SetLaser(engine::Transform* trans, const glm::vec3& startPos, const glm::vec3& endPos,
                    const glm::vec4& color) {
  SetLaser(Alive(trans) ? &trans->gameObject() : nullptr, startPos, endPos, color);
}

void UtilScene::SetParticleSpeed(engine::GameObject* obj, float speed) {
  if (!Alive(obj)) return;
  // Dividing by zero (or by a negative or non-finite speed) would wreck the timings for
  // good; such a speed only changes the playback speed.
  bool scale = speed > 0.0f && std::isfinite(speed);
  for (auto& ps : obj->GetComponentsInChildren<engine::ParticleSystem>()) {
    ps->playbackSpeed = speed;
    if (scale) {
      ps->startDelay /= speed;
      ps->startLifetime /= speed;
    }
  }
}

bool UtilScene::IsInvalidPath(engine::GameObject* obj, const glm::vec3& targetPos) {
  if (!Alive(obj)) throw std::runtime_error("IsInvalidPath: no object");
  auto agent = obj->GetComponent<engine::NavMeshAgent>();
  if (!agent) throw std::runtime_error("IsInvalidPath: \"" + obj->GetName() + "\" has no navigation agent");
  std::shared_ptr<engine::NavMeshPath>& path = engine::NavMesh::SharedPath();
  if (!path) path = std::make_shared<engine::NavMeshPath>();
  engine::NavMeshPath& p = *path;
  p.ClearCorners();
  const float stopping = agent->stoppingDistance;
  agent->stoppingDistance = 1.0f;
  if (!agent->enabled()) agent->SetEnabled(true);
  auto finish = [&] {
    agent->SetEnabled(false);
    agent->stoppingDistance = stopping;
  };

  bool fallback = false;
  if (!agent->CalculatePath(targetPos, p)) {
    // The target's height may be off the mesh: try it at every height the mesh has.
    bool found = false;
    if (agent->isActiveAndEnabled()) {
      for (const glm::vec3& v : engine::NavMesh::CalculateTriangulation().vertices) {
        if (agent->CalculatePath(glm::vec3(targetPos.x, v.y, targetPos.z), p)) {
          found = true;
          break;
        }
      }
    }
    fallback = !found;
  }
  finish();
  // A path that ends short of the target (partial) counts as invalid too.
  return p.status() == engine::NavMeshPathStatus::PathInvalid || fallback ||
         p.status() == engine::NavMeshPathStatus::PathPartial;
}

std::string UtilScene::DumpMaxCountObjectNames(int32_t n, bool includeInactive) {
  if (n <= 0) return {};
  std::map<std::string, int64_t> counts;
  for (const auto& go : engine::AllGameObjects(includeInactive)) ++counts[go->GetName()];
  std::vector<std::pair<std::string, int64_t>> sorted(counts.begin(), counts.end());
  // Highest count first; equal counts keep name order (stable over the sorted map).
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  std::string out;
  size_t shown = std::min(sorted.size(), static_cast<size_t>(n));
  for (size_t i = 0; i < shown; ++i) {
    out += engine::Format("{0}:{1:d}", sorted[i].first, sorted[i].second);
    out += '\n';
  }
  return out;
}

}  // namespace GameHost
