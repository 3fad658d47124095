#pragma once
// The content formats of meshes and materials: JSON documents in asset bundles (kinds
// "mesh" and "material", from ".mesh" and ".mat" sources; `gamehost pack` checks them).
//
// A mesh:
//   {"vertices": [x, y, z, ...],            flat, 3 numbers per vertex
//    "normals": [x, y, z, ...],             optional, one per vertex
//    "uv": [u, v, ...],                     optional, one per vertex
//    "boneWeights": [b0, b1, b2, b3, w0, w1, w2, w3, ...],  optional, 8 per vertex
//    "bindposes": [m00, m01, ... m33, ...], optional, 16 per bone, column by column
//    "subMeshes": [[i0, i1, i2, ...], ...]} triangle lists (whole triangles)
// A material:
//   {"shader": "Standard", "floats": {"_Opacity": 1}, "colors": {"_Color": [r, g, b, a]},
//    "textures": {"_MainTex": "texture asset name"}}   all but "shader" optional
// A shader (kind "shader", from ".shader" sources): its source text, whose name is the
// one of its first line `Shader "Name" {`; without one, the asset's name (less
// ".shader"). Loading it maps the name into the shader table (Shader::FindOrAdd): a
// built-in keeps its pass, a new name becomes a supported shader.
// Unknown members are ignored. A document that breaks these rules, or the mesh limits
// (Mesh.h), is refused with the reason; nothing is half read.
//
// RegisterRenderAssetReaders makes bundles load the three kinds as Mesh, Material and
// Shader objects (a material's textures are the bundle's images, decoded).
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/render/Mesh.h"
#include "engine/scene/Material.h"

namespace engine::render {

inline constexpr const char* kMeshKind = "mesh";
inline constexpr const char* kMaterialKind = "material";
inline constexpr const char* kShaderKind = "shader";
// The largest document either reader takes.
inline constexpr size_t kMaxRenderAssetBytes = 16u << 20;

// nullptr (with `error`) when the bytes are not a mesh.
std::shared_ptr<Mesh> ReadMeshAsset(std::string_view bytes, const std::string& name, std::string* error);
// The document of a mesh (ReadMeshAsset reads it back equal).
std::string WriteMeshAsset(const Mesh& mesh);

// Finds the texture a material names; nullptr: none (the property stays unset).
using TextureLookup = std::function<std::shared_ptr<Object>(const std::string& textureName)>;
// nullptr (with `error`) when the bytes are not a material. Texture names go through
// `lookup` when it is set.
std::shared_ptr<Material> ReadMaterialAsset(std::string_view bytes, const std::string& name, std::string* error,
                                            const TextureLookup& lookup = nullptr);

class Shader;
// nullptr (with `error`) when the source names no usable shader.
std::shared_ptr<Shader> ReadShaderAsset(std::string_view source, const std::string& name, std::string* error);

// Once at start (the engine does it); more calls do nothing.
void RegisterRenderAssetReaders();

}  // namespace engine::render
