/*
 * Turns the bytes of mesh, material and shader assets into engine objects, and writes meshes back
 * as JSON. The JSON readers share one path: Parse bounds and parses the document, helpers check
 * each member and throw Refused at the first bad one, and the public function turns the exception
 * into a null result with a message. Shader sources are not JSON; just their name is taken from
 * the text. RegisterRenderAssetReaders has to run before bundles can load these kinds, and it
 * connects material texture names to images decoded from the bundle.
 */
#include "engine/render/RenderAssets.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <mutex>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "engine/assets/Assets.h"
#include "engine/base/Format.h"
#include "engine/render/Shader.h"
#include "engine/render/Texture2D.h"

namespace engine::render {
namespace {

using nlohmann::json;

// Carries the reason for a refusal out of nested helpers. It is caught in ReadMeshAsset and
// ReadMaterialAsset, so their callers see a null result instead of an exception.
struct Refused : std::runtime_error {
  using std::runtime_error::runtime_error;
};

json Parse(std::string_view bytes, const char* what) {
  // Checked before parsing, because the parsed tree can take far more memory than the text.
  if (bytes.size() > kMaxRenderAssetBytes) throw Refused(Format("more than {0} bytes", kMaxRenderAssetBytes));
  // The false turns off parse exceptions; malformed text comes back as a discarded value and is
  // refused below with the same message as a non-object.
  json doc = json::parse(bytes, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) throw Refused(std::string("not a JSON object (a ") + what + ")");
  return doc;
}

// The numbers of an optional flat array, `group` at a time, at most `maxGroups` groups.
std::vector<float> Numbers(const json& doc, const char* key, size_t group, size_t maxGroups) {
  std::vector<float> out;
  auto it = doc.find(key);
  if (it == doc.end()) return out;
  if (!it->is_array()) throw Refused(Format("\"{0}\" is not an array", key));
  // For positions (group 3), 7 numbers leave a remainder of 1 and are refused. An empty array
  // passes and gives an empty attribute, just as a missing key does.
  if (it->size() % group != 0) throw Refused(Format("\"{0}\" has {1} numbers, not groups of {2}", key, it->size(), group));
  if (it->size() / group > maxGroups) throw Refused(Format("\"{0}\" has more than {1} entries", key, maxGroups));
  out.reserve(it->size());
  for (const json& v : *it) {
    if (!v.is_number()) throw Refused(Format("\"{0}\" holds something that is not a number", key));
    const double d = v.get<double>();
    // The bound lies a little below the largest float, about 3.4e38, so the narrowing below cannot
    // overflow to infinity.
    if (!std::isfinite(d) || std::fabs(d) > 3.0e38) throw Refused(Format("\"{0}\" holds a number out of range", key));
    out.push_back(static_cast<float>(d));
  }
  return out;
}

int32_t Index(const json& v, const char* what) {
  // A number written as 2.0 is refused too, since the library stores it as floating point.
  if (!v.is_number_integer()) throw Refused(Format("{0} holds something that is not a whole number", what));
  const int64_t i = v.get<int64_t>();
  // Integers from 2^63 up wrap to negative in the 64-bit read, so the lower bound catches them as
  // well.
  if (i < 0 || i > INT32_MAX) throw Refused(Format("{0} holds {1}, out of range", what, i));
  return static_cast<int32_t>(i);
}

// Checks each member by itself: its shape, number types and size limits. Whether the members fit
// each other, such as indices lying inside the vertices, is left to SetData in ReadMeshAsset.
MeshData ReadMesh(const json& doc) {
  MeshData d;
  if (!doc.contains("vertices")) throw Refused("no \"vertices\"");
  const auto v = Numbers(doc, "vertices", 3, Mesh::kMaxVertices);
  for (size_t i = 0; i < v.size(); i += 3) d.vertices.emplace_back(v[i], v[i + 1], v[i + 2]);
  const auto n = Numbers(doc, "normals", 3, Mesh::kMaxVertices);
  for (size_t i = 0; i < n.size(); i += 3) d.normals.emplace_back(n[i], n[i + 1], n[i + 2]);
  const auto uv = Numbers(doc, "uv", 2, Mesh::kMaxVertices);
  for (size_t i = 0; i < uv.size(); i += 2) d.uv.emplace_back(uv[i], uv[i + 1]);
  const auto bp = Numbers(doc, "bindposes", 16, Mesh::kMaxBones);
  for (size_t i = 0; i < bp.size(); i += 16) {
    glm::mat4 m;
    // glm indexes the column first, so number 13 goes to m[3][1], the y part of the translation.
    // WriteMeshAsset uses the same order.
    for (int k = 0; k < 16; ++k) m[k / 4][k % 4] = bp[i + k];
    d.bindposes.push_back(m);
  }
  if (auto it = doc.find("boneWeights"); it != doc.end()) {
    if (!it->is_array() || it->size() % 8 != 0 || it->size() / 8 > Mesh::kMaxVertices)
      throw Refused("\"boneWeights\" is not an array of 8 numbers per vertex");
    for (size_t i = 0; i < it->size(); i += 8) {
      BoneWeight w;
      // The four indices come before the four weights, so weight k of a vertex sits 4 places after
      // its index k.
      for (int k = 0; k < 4; ++k) w.boneIndex[k] = Index((*it)[i + k], "\"boneWeights\"");
      for (int k = 0; k < 4; ++k) {
        const json& x = (*it)[i + 4 + k];
        if (!x.is_number()) throw Refused("\"boneWeights\" holds a weight that is not a number");
        w.weight[k] = static_cast<float>(x.get<double>());
      }
      d.boneWeights.push_back(w);
    }
  }
  if (auto it = doc.find("subMeshes"); it != doc.end()) {
    if (!it->is_array()) throw Refused("\"subMeshes\" is not an array");
    if (it->size() > Mesh::kMaxSubMeshes) throw Refused(Format("more than {0} sub-meshes", Mesh::kMaxSubMeshes));
    size_t total = 0;
    for (const json& list : *it) {
      if (!list.is_array()) throw Refused("a sub-mesh is not an array of vertex indices");
      // The total runs over all sub-meshes and is tested before the reserve below, so many lists
      // that are each within the limit cannot exceed it together.
      total += list.size();
      if (total > Mesh::kMaxIndices) throw Refused(Format("more than {0} triangle indices", Mesh::kMaxIndices));
      auto& out = d.subMeshes.emplace_back();
      out.reserve(list.size());
      for (const json& i : list) out.push_back(Index(i, "a sub-mesh"));
    }
  }
  return d;
}

}  // namespace

std::shared_ptr<Mesh> ReadMeshAsset(std::string_view bytes, const std::string& name, std::string* error) {
  try {
    MeshData d = ReadMesh(Parse(bytes, "mesh"));
    auto mesh = std::make_shared<Mesh>(name);
    std::string why;
    // The mesh is returned only once SetData accepts the whole data, so a caller never gets a
    // partly filled one.
    if (!mesh->SetData(std::move(d), &why)) throw Refused(why);
    return mesh;
  } catch (const std::exception& e) {  // Refused, and the JSON library's type errors
    if (error) *error = "mesh " + name + ": " + e.what();
    return nullptr;
  }
}

std::string WriteMeshAsset(const Mesh& mesh) {
  const MeshData& d = mesh.data();
  json doc = json::object();
  // Leaves out empty attributes, which the reader takes as absent. Floats are widened to the
  // library's doubles, so finite values come back exactly when narrowed again.
  auto flat = [&doc](const char* key, const auto& values, int n) {
    if (values.empty()) return;
    json& a = doc[key] = json::array();
    for (const auto& v : values)
      for (int k = 0; k < n; ++k) a.push_back(v[k]);
  };
  flat("vertices", d.vertices, 3);
  // ReadMesh refuses a document without this key, so an empty mesh still needs an empty array
  // here.
  if (d.vertices.empty()) doc["vertices"] = json::array();
  flat("normals", d.normals, 3);
  flat("uv", d.uv, 2);
  if (!d.boneWeights.empty()) {
    json& a = doc["boneWeights"] = json::array();
    for (const BoneWeight& w : d.boneWeights) {
      for (int k = 0; k < 4; ++k) a.push_back(w.boneIndex[k]);
      for (int k = 0; k < 4; ++k) a.push_back(w.weight[k]);
    }
  }
  if (!d.bindposes.empty()) {
    json& a = doc["bindposes"] = json::array();
    for (const glm::mat4& m : d.bindposes)
      for (int k = 0; k < 16; ++k) a.push_back(m[k / 4][k % 4]);
  }
  doc["subMeshes"] = d.subMeshes;
  return doc.dump();
}

std::shared_ptr<Material> ReadMaterialAsset(std::string_view bytes, const std::string& name, std::string* error,
                                            const TextureLookup& lookup) {
  try {
    const json doc = Parse(bytes, "material");
    auto shader = doc.find("shader");
    // The shader name is the one required member; it is checked first because the material is
    // constructed with it.
    if (shader == doc.end() || !shader->is_string() || shader->get_ref<const std::string&>().empty())
      throw Refused("no \"shader\" name");
    auto material = std::make_shared<Material>(name, shader->get<std::string>());
    // Returns null for an absent section, which is then skipped, but refuses one that is present
    // with the wrong type.
    auto members = [&doc](const char* key) -> const json* {
      auto it = doc.find(key);
      if (it == doc.end()) return nullptr;
      if (!it->is_object()) throw Refused(Format("\"{0}\" is not an object", key));
      return &*it;
    };
    if (const json* floats = members("floats"))
      for (auto& [key, value] : floats->items()) {
        // The type test must come first: get<double>() throws the library's own error on a string
        // or other non-number.
        if (!value.is_number() || !std::isfinite(value.get<double>()))
          throw Refused(Format("float \"{0}\" is not a number", key));
        material->SetFloat(key, value.get<float>());
      }
    if (const json* colors = members("colors"))
      for (auto& [key, value] : colors->items()) {
        if (!value.is_array() || value.size() != 4) throw Refused(Format("colour \"{0}\" is not [r, g, b, a]", key));
        glm::vec4 c;
        for (int k = 0; k < 4; ++k) {
          if (!value[k].is_number() || !std::isfinite(value[k].get<double>()))
            throw Refused(Format("colour \"{0}\" holds something that is not a number", key));
          c[k] = value[k].get<float>();
        }
        material->SetColor(key, c);
      }
    if (const json* textures = members("textures"))
      for (auto& [key, value] : textures->items()) {
        if (!value.is_string()) throw Refused(Format("texture \"{0}\" is not a texture name", key));
        // A texture that is not found leaves its property unset and the material still loads. A
        // value that is not a string is refused even without a lookup.
        if (lookup)
          if (auto texture = lookup(value.get<std::string>())) material->SetTexture(key, std::move(texture));
      }
    return material;
  } catch (const std::exception& e) {
    if (error) *error = "material " + name + ": " + e.what();
    return nullptr;
  }
}

namespace {

// Bounds declared names and names taken from the asset alike, in bytes.
constexpr size_t kMaxShaderName = 256;

// The name of `Shader "Name"` at the start of the source (after blanks and // comments).
std::string DeclaredShaderName(std::string_view s) {
  size_t i = 0;
  for (;;) {
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    // At the end of the text i equals the size, where substr gives an empty view instead of
    // throwing, so the loop ends there.
    if (s.substr(i, 2) != "//") break;
    while (i < s.size() && s[i] != '\n') ++i;
  }
  if (s.substr(i, 6) != "Shader") return {};
  i += 6;
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  // A longer word such as Shaders fails here, because its next character is not a quote.
  if (i >= s.size() || s[i] != '"') return {};
  const size_t end = s.find('"', i + 1);
  // In `Shader "A" {` the quotes are at 7 and 9, so the length is 9 - 7 - 1 = 1. An unclosed or
  // overlong name counts as undeclared, and ReadShaderAsset falls back to the asset's name.
  if (end == std::string_view::npos || end - i - 1 > kMaxShaderName) return {};
  return std::string(s.substr(i + 1, end - i - 1));
}

// A material's texture: the bundle's image, decoded.
std::shared_ptr<Object> DecodedTexture(const engine::TextureLookup& textures, const std::string& name) {
  if (!textures) return nullptr;
  auto image = std::dynamic_pointer_cast<TextAsset>(textures(name));
  // Null here, or after a failed decode below, reaches ReadMaterialAsset as a texture not found,
  // so a bad image does not refuse the material.
  if (!image) return nullptr;
  auto texture = std::make_shared<Texture2D>(1, 1, name);
  const std::string& bytes = image->bytes();
  if (!texture->LoadImage({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()})) return nullptr;
  return texture;
}

}  // namespace

std::shared_ptr<Shader> ReadShaderAsset(std::string_view source, const std::string& name, std::string* error) {
  if (source.size() > kMaxRenderAssetBytes) {
    if (error) *error = Format("shader {0}: more than {1} bytes", name, kMaxRenderAssetBytes);
    return nullptr;
  }
  std::string shaderName = DeclaredShaderName(source);
  if (shaderName.empty()) {
    shaderName = name;
    // Removes the 7 characters of the suffix: Glow.shader becomes Glow. An asset named just
    // .shader ends up empty and is refused below.
    if (shaderName.ends_with(".shader")) shaderName.resize(shaderName.size() - 7);
  }
  // Refuses control characters below 0x20. The cast keeps UTF-8 bytes from 0x80 up from comparing
  // as negative where char is signed.
  const bool printable = std::all_of(shaderName.begin(), shaderName.end(),
                                     [](char c) { return static_cast<unsigned char>(c) >= 0x20; });
  if (shaderName.empty() || shaderName.size() > kMaxShaderName || !printable) {
    if (error) *error = "shader " + name + ": no usable shader name";
    return nullptr;
  }
  return Shader::FindOrAdd(shaderName);
}

void RegisterRenderAssetReaders() {
  static std::once_flag once;
  // Threads that arrive during the first call wait for it, so each one returns with the readers
  // registered.
  std::call_once(once, [] {
    RegisterAssetReader(kMeshKind, [](const std::string& name, std::string bytes, const engine::TextureLookup&,
                                      std::string* error) -> std::shared_ptr<Object> {
      return ReadMeshAsset(bytes, name, error);
    });
    // The inner lambda may hold the lookup by reference because ReadMaterialAsset uses it only
    // during the call and does not store it.
    RegisterAssetReader(kMaterialKind, [](const std::string& name, std::string bytes,
                                          const engine::TextureLookup& textures,
                                          std::string* error) -> std::shared_ptr<Object> {
      return ReadMaterialAsset(bytes, name, error,
                               [&textures](const std::string& texture) { return DecodedTexture(textures, texture); });
    });
    RegisterAssetReader(kShaderKind, [](const std::string& name, std::string bytes, const engine::TextureLookup&,
                                        std::string* error) -> std::shared_ptr<Object> {
      return ReadShaderAsset(bytes, name, error);
    });
  });
}

}  // namespace engine::render
