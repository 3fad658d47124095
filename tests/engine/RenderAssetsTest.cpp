// The mesh and material documents: what reads, what is refused and why.
#include "EngineTestSupport.h"
#include "engine/assets/AssetBundle.h"
#include "engine/assets/Assets.h"
#include "engine/base/Log.h"
#include "engine/render/RenderAssets.h"
#include "engine/render/Shader.h"
#include "engine/render/Texture2D.h"

#include <filesystem>
#include <random>

using namespace engine;
using namespace engine::render;

namespace {

// A square of two triangles, one per submesh. Each vertex has eight bone numbers: four bone
// indices, then four weights. The second vertex is split 0.25 to bone 0 and 0.75 to bone 1, and
// the last has no weight at all, which is accepted. The bind poses are written column by column,
// so the second one's final four numbers move it by -1 in y.
constexpr const char* kSkinnedQuad = R"({
  "vertices": [0,0,0, 1,0,0, 1,1,0, 0,1,0],
  "normals": [0,0,1, 0,0,1, 0,0,1, 0,0,1],
  "uv": [0,0, 1,0, 1,1, 0,1],
  "boneWeights": [0,1,0,0, 1,0,0,0,  0,1,0,0, 0.25,0.75,0,0,  1,0,0,0, 1,0,0,0,  0,0,0,0, 0,0,0,0],
  "bindposes": [1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1,  1,0,0,0, 0,1,0,0, 0,0,1,0, 0,-1,0,1],
  "subMeshes": [[0,1,2], [0,2,3]],
  "comment": "unknown members are ignored"
})";

TEST(RenderAssetsTest, MeshReadsAndWritesBackEqual) {
  std::string error;
  auto mesh = ReadMeshAsset(kSkinnedQuad, "quad", &error);
  ASSERT_NE(mesh, nullptr) << error;
  EXPECT_EQ(mesh->GetName(), "quad");
  EXPECT_EQ(mesh->vertexCount(), 4);
  EXPECT_EQ(mesh->subMeshCount(), 2);
  EXPECT_EQ(mesh->boneWeights()[1].boneIndex[1], 1);
  EXPECT_FLOAT_EQ(mesh->boneWeights()[1].weight[1], 0.75f);
  EXPECT_FLOAT_EQ(mesh->bindposes()[1][3][1], -1.0f);  // column 3 holds the translation
  // Reads back what was written from the mesh, so the writer and the reader have to agree on the
  // layout of each member, including the column order of the bind poses.
  auto back = ReadMeshAsset(WriteMeshAsset(*mesh), "quad", &error);
  ASSERT_NE(back, nullptr) << error;
  EXPECT_EQ(back->data(), mesh->data());
}

TEST(RenderAssetsTest, BrokenMeshesAreRefusedWithTheReason) {
  struct Case {
    const char* document;
    const char* reason;
  };
  // Each document is valid up to one fault. 1e39 is a fine JSON number but beyond a float, whose
  // largest value is about 3.4e38. Four uv numbers are 2 pairs, too many for 1 vertex. Bone index
  // 0 is refused when there are no bind poses for it to name.
  const Case cases[] = {
      {"", "not a JSON object"},
      {"[1,2,3]", "not a JSON object"},
      {R"({"subMeshes":[]})", "no \"vertices\""},
      {R"({"vertices":[0,0]})", "not groups of 3"},
      {R"({"vertices":[0,0,"x"]})", "not a number"},
      {R"({"vertices":[0,0,1e39]})", "out of range"},
      {R"({"vertices":[0,0,0],"uv":[0,0,0,0]})", "2 texture coordinates for 1 vertices"},
      {R"({"vertices":[0,0,0],"subMeshes":[[0,0]]})", "not whole triangles"},
      {R"({"vertices":[0,0,0],"subMeshes":[[0,0,1]]})", "names vertex 1 of 1"},
      {R"({"vertices":[0,0,0],"subMeshes":[[0,0,-1]]})", "out of range"},
      {R"({"vertices":[0,0,0],"subMeshes":[[0,0,0.5]]})", "not a whole number"},
      {R"({"vertices":[0,0,0],"subMeshes":{"a":1}})", "\"subMeshes\" is not an array"},
      {R"({"vertices":[0,0,0],"boneWeights":[0,0,0,0,1,0,0,0]})", "bone index 0 of 0 bind poses"},
      {R"({"vertices":[0,0,0],"boneWeights":[0,0,0,0,1,0,0]})", "8 numbers per vertex"},
      {R"({"vertices":[0,0,0],"boneWeights":[0,0,0,0,"a",0,0,0]})", "not a number"},
      {R"({"vertices":[0,0,0],"bindposes":[1,0,0]})", "not groups of 16"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(ReadMeshAsset(c.document, "m", &error), nullptr) << c.document;
    // Only a part of the message is looked for, so the wording around the reason may change.
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.document << " -> " << error;
    // rfind with position 0 matches only at the start, so the message must open with the kind and
    // name of the asset.
    EXPECT_EQ(error.rfind("mesh m: ", 0), 0u) << error;
  }
  std::string error;
  // One byte over the limit. Blanks are not a JSON object either, so getting the size reason shows
  // that the length is checked before parsing.
  EXPECT_EQ(ReadMeshAsset(std::string(kMaxRenderAssetBytes + 1, ' '), "m", &error), nullptr);
  EXPECT_NE(error.find("more than"), std::string::npos);
}

TEST(RenderAssetsTest, MaterialReadsPropertiesAndLooksTexturesUp) {
  auto wall = std::make_shared<Texture2D>(2, 2, "wall");
  std::vector<std::string> asked;
  // Stands in for the bundle's own texture search. It records the names, so the test can see that
  // each texture is asked for once.
  auto lookup = [&](const std::string& name) -> std::shared_ptr<Object> {
    asked.push_back(name);
    return name == "wall" ? wall : nullptr;
  };
  std::string error;
  auto m = ReadMaterialAsset(
      R"({"shader":"Unlit/Transparent","floats":{"_Opacity":0.5},"colors":{"_Color":[1,0.5,0,1]},
          "textures":{"_MainTex":"wall","_Mask":"missing"}})",
      "ghost", &error, lookup);
  ASSERT_NE(m, nullptr) << error;
  EXPECT_EQ(m->shader(), "Unlit/Transparent");
  EXPECT_FLOAT_EQ(m->GetFloat("_Opacity"), 0.5f);
  EXPECT_FLOAT_EQ(m->GetColor("_Color").g, 0.5f);
  EXPECT_EQ(m->GetTexture("_MainTex"), wall);
  // A texture that is not found does not fail the material; the property simply stays unset.
  EXPECT_FALSE(m->HasProperty("_Mask"));
  EXPECT_EQ(asked, (std::vector<std::string>{"wall", "missing"}));
}

TEST(RenderAssetsTest, BrokenMaterialsAreRefusedWithTheReason) {
  struct Case {
    const char* document;
    const char* reason;
  };
  // Colours need exactly four numbers, so three are refused, and so is a null among four.
  const Case cases[] = {
      {"{", "not a JSON object"},
      {R"({"floats":{}})", "no \"shader\" name"},
      {R"({"shader":""})", "no \"shader\" name"},
      {R"({"shader":7})", "no \"shader\" name"},
      {R"({"shader":"Standard","floats":[1]})", "\"floats\" is not an object"},
      {R"({"shader":"Standard","floats":{"_Opacity":"x"}})", "float \"_Opacity\" is not a number"},
      {R"({"shader":"Standard","colors":{"_Color":[1,1,1]}})", "colour \"_Color\" is not [r, g, b, a]"},
      {R"({"shader":"Standard","colors":{"_Color":[1,1,1,null]}})", "not a number"},
      {R"({"shader":"Standard","textures":{"_MainTex":3}})", "texture \"_MainTex\" is not a texture name"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(ReadMaterialAsset(c.document, "mat", &error), nullptr) << c.document;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.document << " -> " << error;
  }
}

// A bundle's meshes, materials and shaders load as such: the mesh with its data, the
// material with its shader name, floats and the bundle's image decoded as its texture,
// the shader mapped into the shader table (a built-in keeps its pass).
TEST(RenderAssetsTest, BundlesLoadMeshesMaterialsAndShadersAsSuch) {
  RegisterRenderAssetReaders();
  std::random_device rd;
  // The random part keeps test processes running at the same time from writing to the same file.
  const auto file = std::filesystem::temp_directory_path() / ("gh_render_assets_" + std::to_string(rd()) + ".abpak");
  Texture2D red(2, 1);
  red.SetPixel(0, 0, {1, 0, 0, 1});
  red.SetPixel(1, 0, {1, 0, 0, 1});
  const auto png = red.EncodeToPNG();
  AssetBundleBuilder builder;
  builder.Add("quad", kSkinnedQuad, kMeshKind);
  builder.Add("wall", std::string(png.begin(), png.end()), kTextureKind);
  // The textures name one image, the material itself and a mesh. Following the reference to itself
  // would load the material again while it is being loaded.
  builder.Add("hero", R"({"shader":"Toon/Custom","floats":{"_Opacity":0.5},
                         "textures":{"_MainTex":"wall","_Mask":"hero","_Bump":"quad"}})", kMaterialKind);
  // The shader's name differs from the asset's, and a comment line stands before it, so the name
  // has to be found inside the source.
  builder.Add("toon", "// outline\nShader \"Toon/Custom\" {\n  Properties {}\n}\n", kShaderKind);
  builder.Add("Hidden/GreyScale.shader", "SubShader {}", kShaderKind);
  builder.Add("broken", R"({"vertices": [0, 0]})", kMeshKind);
  builder.Write(file.string());
  auto bundle = AssetBundle::LoadFromFile(file.string());
  ASSERT_NE(bundle, nullptr);

  // The cast gives null for an object of another class, so the next check covers the type as well
  // as the load.
  auto mesh = std::dynamic_pointer_cast<Mesh>(bundle->LoadAsset("quad"));
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(mesh->data().vertices.size(), 4u);
  EXPECT_EQ(mesh->subMeshCount(), 2);

  auto material = std::dynamic_pointer_cast<Material>(bundle->LoadAsset("hero"));
  ASSERT_NE(material, nullptr);
  EXPECT_EQ(material->shader(), "Toon/Custom");
  EXPECT_FLOAT_EQ(material->GetFloat("_Opacity"), 0.5f);
  auto texture = std::dynamic_pointer_cast<Texture2D>(material->GetTexture("_MainTex"));
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(texture->width(), 2);
  EXPECT_EQ(texture->GetPixel(1, 0), glm::vec4(1, 0, 0, 1));
  // Only images are textures: a material naming itself or a mesh loads, with the property unset.
  EXPECT_FALSE(material->HasProperty("_Mask"));
  EXPECT_FALSE(material->HasProperty("_Bump"));

  auto shader = std::dynamic_pointer_cast<Shader>(bundle->LoadAsset("toon"));
  ASSERT_NE(shader, nullptr);
  EXPECT_EQ(shader->GetName(), "Toon/Custom");
  EXPECT_TRUE(shader->isSupported());
  // Loading also puts the shader in the table, so a material that knows only the name can find
  // this same object.
  EXPECT_EQ(Shader::Find("Toon/Custom"), shader);
  // A source without its own name is named for its asset; the built-in stays.
  auto grey = Shader::Find("Hidden/GreyScale");
  EXPECT_EQ(bundle->LoadAsset("Hidden/GreyScale.shader"), grey);
  EXPECT_TRUE(static_cast<bool>(grey->pass()));

  // One bad asset gives null and a log line; the bundle and its other assets stay usable.
  EXPECT_EQ(bundle->LoadAsset("broken"), nullptr);
  EXPECT_TRUE(Log::Contains("asset broken is not a valid mesh"));
  // The bundle is let go before its file is removed, so nothing still holds the file at that
  // point.
  bundle.reset();
  std::filesystem::remove(file);
}

TEST(RenderAssetsTest, ShaderSourcesWithoutAUsableNameAreRefused) {
  // The name in the source is unusable, so the asset's name is tried next. Taking the extension
  // off ".shader" leaves nothing to use.
  for (const char* name : {"", ".shader"}) {
    std::string error;
    EXPECT_EQ(ReadShaderAsset("Shader \"\" {}", name, &error), nullptr) << name;
    EXPECT_NE(error.find("no usable shader name"), std::string::npos) << error;
  }
  std::string error;
  EXPECT_EQ(ReadShaderAsset(std::string(kMaxRenderAssetBytes + 1, ' '), "big", &error), nullptr);
  EXPECT_NE(error.find("more than"), std::string::npos) << error;
  // The name in the source wins over the asset name "x", and a source that names a built-in gives
  // the shader already in the table.
  EXPECT_EQ(ReadShaderAsset("Shader \"Unlit/Texture\" {}", "x", &error), Shader::Find("Unlit/Texture"));
}

}  // namespace
