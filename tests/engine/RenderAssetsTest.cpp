// The mesh and material documents: what reads, what is refused and why.
#include "EngineTestSupport.h"
#include "engine/render/RenderAssets.h"
#include "engine/render/Texture2D.h"

using namespace engine;
using namespace engine::render;

namespace {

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
  auto back = ReadMeshAsset(WriteMeshAsset(*mesh), "quad", &error);
  ASSERT_NE(back, nullptr) << error;
  EXPECT_EQ(back->data(), mesh->data());
}

TEST(RenderAssetsTest, BrokenMeshesAreRefusedWithTheReason) {
  struct Case {
    const char* document;
    const char* reason;
  };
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
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.document << " -> " << error;
    EXPECT_EQ(error.rfind("mesh m: ", 0), 0u) << error;
  }
  std::string error;
  EXPECT_EQ(ReadMeshAsset(std::string(kMaxRenderAssetBytes + 1, ' '), "m", &error), nullptr);
  EXPECT_NE(error.find("more than"), std::string::npos);
}

TEST(RenderAssetsTest, MaterialReadsPropertiesAndLooksTexturesUp) {
  auto wall = std::make_shared<Texture2D>(2, 2, "wall");
  std::vector<std::string> asked;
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
  EXPECT_FALSE(m->HasProperty("_Mask"));
  EXPECT_EQ(asked, (std::vector<std::string>{"wall", "missing"}));
}

TEST(RenderAssetsTest, BrokenMaterialsAreRefusedWithTheReason) {
  struct Case {
    const char* document;
    const char* reason;
  };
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

}  // namespace
