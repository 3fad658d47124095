/*
 * Turns a list of recorded draws into one RGBA8 image in memory. A call loads the library if
 * needed, makes a fresh context that renders straight into a byte buffer, compiles two programs
 * and walks the records in order: mesh records go to DrawMeshRecord, grey passes rework what has
 * been drawn so far. The buffer is then copied out upside down. Only the loaded function pointers
 * are shared between calls; the context, programs and textures belong to one call. LoadGl has to
 * succeed before any GL call here, and the helpers need the context to be current.
 */
#include "engine/render/GlPicture.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

// The headers give the types only: OSMesa is opened on the first picture (see LoadGl).
#define GL_GLEXT_PROTOTYPES 1
#include <GL/osmesa.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <glm/gtc/type_ptr.hpp>
#include <glm/mat3x3.hpp>

#include "engine/base/SharedLibrary.h"
#include "engine/render/MeshRenderers.h"
#include "engine/render/Texture2D.h"

namespace engine::render {
namespace {

// The functions this file calls, each once: OSMesa's from the library itself, OpenGL's
// through OSMesaGetProcAddress.
#define GH_OSMESA_FUNCTIONS(X) \
  X(OSMesaCreateContextAttribs) X(OSMesaDestroyContext) X(OSMesaMakeCurrent) X(OSMesaGetProcAddress)
// A newly used GL function has to be added to this list. Otherwise the call finds the header's
// global prototype instead of a pointer and needs the library at link time.
#define GH_GL_FUNCTIONS(X)                                                                                     \
  X(glAttachShader) X(glBindBuffer) X(glBindTexture) X(glBindVertexArray) X(glBlendFunc) X(glBufferData)       \
  X(glClear) X(glClearColor) X(glCompileShader) X(glCopyTexSubImage2D) X(glCreateProgram) X(glCreateShader)    \
  X(glDeleteBuffers) X(glDeleteProgram) X(glDeleteTextures) X(glDeleteVertexArrays) X(glDisable)               \
  X(glDrawArrays) X(glDrawElements) X(glEnable) X(glEnableVertexAttribArray) X(glFinish) X(glGenBuffers)       \
  X(glGenTextures) X(glGenVertexArrays) X(glGetProgramiv) X(glGetShaderInfoLog) X(glGetShaderiv)               \
  X(glGetUniformLocation) X(glLinkProgram) X(glShaderSource) X(glTexImage2D) X(glTexParameteri) X(glUniform1f) \
  X(glUniform1i) X(glUniform4fv) X(glUniformMatrix3fv) X(glUniformMatrix4fv) X(glUseProgram)                   \
  X(glVertexAttribPointer) X(glViewport)

// Pointers named as the functions, so the drawing code below reads as plain OpenGL; set
// once by LoadGl and never changed after.
#define GH_POINTER(name) decltype(&::name) name = nullptr;
// Each pointer takes its type from the global prototype and then hides it, because name lookup
// inside this namespace finds the pointer first.
GH_OSMESA_FUNCTIONS(GH_POINTER)
GH_GL_FUNCTIONS(GH_POINTER)
#undef GH_POINTER

// Opens OSMesa on the first call and resolves every function; the reason when it could
// not (empty when loaded). The library stays open for the process: Mesa's threads and
// exit handlers outlive any one picture.
const std::string& LoadGl() {
  static base::SharedLibrary* const library = new base::SharedLibrary;
  // A static initialiser runs once, so a failed load is remembered: later calls return the same
  // reason without trying again.
  static const std::string failure = [] {
#define GH_SLOT(name) base::Slot(#name, name),
    const base::SymbolSlot osmesa[] = {GH_OSMESA_FUNCTIONS(GH_SLOT)};
    const base::SymbolSlot gl[] = {GH_GL_FUNCTIONS(GH_SLOT)};
#undef GH_SLOT
    static const std::string sonames[] = {"libOSMesa.so.8", "libOSMesa.so.6"};
    std::string error;
    if (!library->Open(sonames, osmesa, &error)) return error;
    // This has to come after Open, because OSMesaGetProcAddress is itself one of the pointers that
    // Open fills.
    if (!base::SharedLibrary::Resolve(
            gl, [](const char* name) { return reinterpret_cast<void*>(OSMesaGetProcAddress(name)); },
            library->soname(), &error))
      return error;
    return std::string();
  }();
  return failure;
}

// The locations 0, 1 and 2 have to match the attribute numbers that DrawMeshRecord sets up.
constexpr const char* kMeshVertex = R"(#version 330 core
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
layout(location = 2) in vec2 uv;
uniform mat4 mvp;
uniform mat3 normalMatrix;
out vec3 vNormal;
out vec2 vUv;
void main() {
  vNormal = normalMatrix * normal;
  vUv = uv;
  gl_Position = mvp * vec4(position, 1.0);
})";

// The absolute value lights both sides of a surface alike. A normal across the view (z = 0) gives
// 0.35, z = 0.6 or -0.6 gives 0.35 + 0.39 = 0.74, and one along the view gives 1. Alpha is not
// shaded, so light does not alter transparency.
constexpr const char* kMeshFragment = R"(#version 330 core
in vec3 vNormal;
in vec2 vUv;
uniform vec4 color;
uniform sampler2D mainTex;
uniform bool lit;
out vec4 fragColor;
void main() {
  vec4 c = color * texture(mainTex, vUv);
  float light = lit ? 0.35 + 0.65 * abs(normalize(vNormal).z) : 1.0;
  fragColor = vec4(c.rgb * light, c.a);
})";

// One triangle that covers the screen.
constexpr const char* kPassVertex = R"(#version 330 core
out vec2 vUv;
void main() {
  vec2 p = vec2((gl_VertexID << 1) & 2, gl_VertexID & 2);
  vUv = p;
  gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
})";

// An amount of 0 keeps the picture and 1 makes it fully grey; values outside are clamped. Pure red
// at 0.5 has luminance 0.299 and becomes (0.6495, 0.1495, 0.1495). The three weights add up to 1,
// so white stays white.
constexpr const char* kGreyFragment = R"(#version 330 core
in vec2 vUv;
uniform sampler2D picture;
uniform float amount;
out vec4 fragColor;
void main() {
  vec4 c = texture(picture, vUv);
  float luminance = dot(c.rgb, vec3(0.299, 0.587, 0.114));
  fragColor = vec4(mix(c.rgb, vec3(luminance), clamp(amount, 0.0, 1.0)), c.a);
})";

// Owns the OSMesa context, so that each early return in DrawPictureWithGl destroys it too.
struct Context {
  OSMesaContext context = nullptr;
  ~Context() {
    if (context) OSMesaDestroyContext(context);
  }
};

// Builds a program from both stages and returns 0 when a stage does not compile or the program
// does not link. A compile failure puts the driver's log in `error`, which may be null.
GLuint Compile(const char* vertex, const char* fragment, std::string* error) {
  auto stage = [error](GLenum kind, const char* source) -> GLuint {
    GLuint s = glCreateShader(kind);
    glShaderSource(s, 1, &source, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
      char log[1024] = {};
      glGetShaderInfoLog(s, sizeof log - 1, nullptr, log);
      if (error) *error = std::string("shader: ") + log;
      return 0;
    }
    return s;
  };
  GLuint v = stage(GL_VERTEX_SHADER, vertex), f = stage(GL_FRAGMENT_SHADER, fragment);
  if (!v || !f) return 0;
  GLuint program = glCreateProgram();
  glAttachShader(program, v);
  glAttachShader(program, f);
  glLinkProgram(program);
  GLint ok = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  return ok ? program : 0;
}

// Makes a texture that the caller deletes, and leaves it bound. `rgba` holds width × height × 4
// bytes, or is null to reserve storage that is filled later.
GLuint MakeTexture(int width, int height, const uint8_t* rgba) {
  GLuint t = 0;
  glGenTextures(1, &t);
  glBindTexture(GL_TEXTURE_2D, t);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  // The default minifying filter expects mipmaps; with only level 0 uploaded the texture would be
  // incomplete and sample as black.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  return t;
}

// Uploads one sub-mesh, draws it and frees its buffers again. The caller has already put `program`
// in use, bound a vertex array, and checked that the mesh is there and the sub-mesh index is in
// its range.
void DrawMeshRecord(const DrawRecord& d, GLuint program, GLuint white) {
  // A skinned renderer's pose is baked now, in its own space (the record's matrix).
  Mesh posed;
  auto skin = d.skin.lock();
  // The pose is used only while the renderer still exists and still shows the recorded mesh.
  // Otherwise `posed` stays empty and the next line falls back to the recorded mesh.
  if (skin && !skin->IsDestroyed() && skin->sharedMesh() == d.mesh) skin->BakeMesh(posed);
  const MeshData& m = posed.vertexCount() > 0 ? posed.data() : d.mesh->data();
  const auto& indices = m.subMeshes[d.subMesh];
  if (indices.empty()) return;
  const size_t n = m.vertices.size();
  // Interleaved position, normal, uv.
  std::vector<float> vertices;
  vertices.reserve(n * 8);
  for (size_t i = 0; i < n; ++i) {
    const glm::vec3 p = m.vertices[i];
    const glm::vec3 nn = i < m.normals.size() ? m.normals[i] : glm::vec3(0, 0, 1);
    const glm::vec2 uv = i < m.uv.size() ? m.uv[i] : glm::vec2(0);
    vertices.insert(vertices.end(), {p.x, p.y, p.z, nn.x, nn.y, nn.z, uv.x, uv.y});
  }
  GLuint buffers[2];
  glGenBuffers(2, buffers);
  glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
  glBufferData(GL_ARRAY_BUFFER, vertices.size() * sizeof(float), vertices.data(), GL_STREAM_DRAW);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
  // The indices are signed here but drawn as unsigned. Both read the same because Mesh refuses
  // negative indices.
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, indices.size() * sizeof(int32_t), indices.data(), GL_STREAM_DRAW);
  for (GLuint a = 0; a < 3; ++a) glEnableVertexAttribArray(a);
  // One vertex takes 32 bytes: position at byte 0, normal at 12, texture coordinate at 24.
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 8 * sizeof(float), nullptr);
  glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 8 * sizeof(float), reinterpret_cast<void*>(3 * sizeof(float)));
  glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, 8 * sizeof(float), reinterpret_cast<void*>(6 * sizeof(float)));

  glm::vec4 color(1.0f);
  GLuint texture = 0;
  if (d.material) {
    color = d.material->GetColor("_Color");
    // Opacity scales the colour's own alpha: 0.8 with an opacity of 0.5 gives 0.4.
    if (d.material->HasProperty("_Opacity")) color.a *= d.material->GetFloat("_Opacity");
    if (auto t = std::dynamic_pointer_cast<const Texture2D>(d.material->GetTexture("_MainTex")); t && !m.uv.empty())
      texture = MakeTexture(t->width(), t->height(), t->pixels().data());
  }
  // The shader multiplies by the texture in every case, so a white pixel stands for "no texture"
  // and leaves the colour as it is.
  glBindTexture(GL_TEXTURE_2D, texture ? texture : white);
  const glm::mat4 mvp = d.viewProjection * d.matrix;
  // The inverse transpose keeps normals perpendicular to their surface under uneven scaling, where
  // the plain matrix would tilt them.
  const glm::mat3 normalMatrix = glm::transpose(glm::inverse(glm::mat3(d.viewProjection * d.matrix)));
  glUniformMatrix4fv(glGetUniformLocation(program, "mvp"), 1, GL_FALSE, glm::value_ptr(mvp));
  glUniformMatrix3fv(glGetUniformLocation(program, "normalMatrix"), 1, GL_FALSE, glm::value_ptr(normalMatrix));
  glUniform4fv(glGetUniformLocation(program, "color"), 1, glm::value_ptr(color));
  glUniform1i(glGetUniformLocation(program, "lit"), m.normals.empty() ? 0 : 1);
  glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(indices.size()), GL_UNSIGNED_INT, nullptr);
  if (texture) glDeleteTextures(1, &texture);
  glDeleteBuffers(2, buffers);
}

}  // namespace

bool DrawPictureWithGl(std::span<const DrawRecord> draws, int width, int height, const glm::vec4& background,
                       std::vector<uint8_t>& rgba, std::string* error) {
  // `rgba` is sized from the clamped sides, so a width of 0 yields a picture one pixel wide. On a
  // false return `rgba` is left untouched.
  width = std::clamp(width, 1, RenderTexture::kMaxSide);
  height = std::clamp(height, 1, RenderTexture::kMaxSide);
  // Pairs of name and value, ended by 0. The shaders' `#version 330 core` needs the 3.3 core
  // profile asked for here.
  const int attributes[] = {OSMESA_FORMAT, OSMESA_RGBA, OSMESA_DEPTH_BITS, 24, OSMESA_PROFILE, OSMESA_CORE_PROFILE,
                            OSMESA_CONTEXT_MAJOR_VERSION, 3, OSMESA_CONTEXT_MINOR_VERSION, 3, 0};
  if (const std::string& failure = LoadGl(); !failure.empty()) {
    if (error) *error = failure;
    return false;
  }
  Context ctx;
  ctx.context = OSMesaCreateContextAttribs(attributes, nullptr);
  if (!ctx.context) {
    if (error) *error = "no OpenGL 3.3 context from OSMesa";
    return false;
  }
  // OSMesa draws directly into this memory, so it must not be resized or freed while the context
  // is current.
  std::vector<uint8_t> buffer(static_cast<size_t>(width) * height * 4);
  if (!OSMesaMakeCurrent(ctx.context, buffer.data(), GL_UNSIGNED_BYTE, width, height)) {
    if (error) *error = "OSMesa could not draw into the picture";
    return false;
  }
  GLuint meshProgram = Compile(kMeshVertex, kMeshFragment, error);
  GLuint greyProgram = Compile(kPassVertex, kGreyFragment, error);
  if (!meshProgram || !greyProgram) {
    // `buffer` is destroyed before `ctx`, so the context is detached from it before returning.
    OSMesaMakeCurrent(nullptr, nullptr, 0, 0, 0);
    return false;
  }
  // A core profile refuses to draw without a bound vertex array; this one serves all the draws.
  GLuint vao = 0;
  glGenVertexArrays(1, &vao);
  glBindVertexArray(vao);
  const uint8_t whitePixel[4] = {255, 255, 255, 255};
  GLuint white = MakeTexture(1, 1, whitePixel);

  glViewport(0, 0, width, height);
  glClearColor(background.r, background.g, background.b, background.a);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glEnable(GL_DEPTH_TEST);
  glEnable(GL_BLEND);
  // Blending mixes with what is already there, so the records have to be drawn in their given
  // order.
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  GLuint picture = 0;
  for (const DrawRecord& d : draws) {
    if (!d.reachesScreen) continue;
    if (d.kind != DrawRecord::Kind::FullScreen) {
      if (!d.mesh || d.subMesh < 0 || d.subMesh >= d.mesh->subMeshCount()) continue;
      glUseProgram(meshProgram);
      glEnable(GL_DEPTH_TEST);
      DrawMeshRecord(d, meshProgram, white);
      continue;
    }
    if (!d.material || d.material->shader() != "Hidden/GreyScale") continue;  // a copy changes nothing
    // Made at the first grey pass and reused by later ones, since the size does not change.
    if (!picture) picture = MakeTexture(width, height, nullptr);
    glBindTexture(GL_TEXTURE_2D, picture);
    // A shader cannot reliably read the image it is writing to, so the pass reads a copy of the
    // picture so far.
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, width, height);
    glUseProgram(greyProgram);
    // Meshes already drawn have left depths that could hide the triangle. The mesh branch turns
    // the test on again.
    glDisable(GL_DEPTH_TEST);
    glUniform1f(glGetUniformLocation(greyProgram, "amount"), d.material->GetFloat("_LuminosityAmount"));
    // The vertex shader makes the corners from the vertex number: (-1,-1), (3,-1) and (-1,3),
    // which encloses the whole screen.
    glDrawArrays(GL_TRIANGLES, 0, 3);
  }
  // The pixels are read straight from memory below, so all drawing has to be complete first.
  glFinish();
  // OSMesa's rows run bottom to top; an image's top to bottom.
  rgba.resize(buffer.size());
  const size_t row = static_cast<size_t>(width) * 4;
  // With a height of 3, output row 0 comes from buffer row 2 and row 2 from row 0.
  for (int y = 0; y < height; ++y) std::copy_n(&buffer[(height - 1 - y) * row], row, &rgba[y * row]);
  if (picture) glDeleteTextures(1, &picture);
  glDeleteTextures(1, &white);
  glDeleteVertexArrays(1, &vao);
  glDeleteProgram(meshProgram);
  glDeleteProgram(greyProgram);
  OSMesaMakeCurrent(nullptr, nullptr, 0, 0, 0);
  return true;
}

}  // namespace engine::render

#if defined(__SANITIZE_ADDRESS__)
// Mesa's GL dispatch and fontconfig's font cache (reached through Pango) live as long as
// the process and are never freed: not leaks of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libOSMesa.so\nleak:libfontconfig.so\n"; }
#endif
