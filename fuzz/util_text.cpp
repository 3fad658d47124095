// Texts that scripts, files and bundles hand to the utilities: Base64, file text with or
// without a byte-order mark, numbers as text, date patterns, shader variant lists, DES
// cipher text. Every call ends in a result or an exception; the text results are UTF-8.
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>

#include "engine/assets/ShaderVariantCollection.h"
#include "util/TimeUtil.h"
#include "util/Utf8Text.h"
#include "util/Util.h"

namespace {

void RequireUtf8(const std::string& s) {
  if (!GameHost::Utf8::IsValid(s)) std::abort();
}

template <class F>
void Try(F&& f) {
  try {
    f();
  } catch (const std::exception&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using GameHost::Util;
  const std::string text(reinterpret_cast<const char*>(data), size);
  Try([&] { RequireUtf8(Util::Decode(text)); });
  RequireUtf8(Util::DecodeText(text));
  Util::IsNumeric(text);
  if (Util::CreateMD5Str(text).size() != 16) std::abort();
  Util::HandleTypeFullName(text);
  Util::Uid(text);
  Try([&] { Util::Int(Util::Value{text}); });
  Try([&] { Util::Long(Util::Value{text}); });
  Try([&] { Util::Float(Util::Value{text}); });
  Try([&] { GameHost::TimeUtil::GetTimeDesc(1700000000, 8 * 3600000, text); });
  Try([&] { engine::ShaderVariantCollection::Parse("fuzz", text); });
  Try([&] {
    auto plain = Util::DESDecrypt(std::span<const uint8_t>(data, size), "fuzz key");
    if (plain.size() >= size) std::abort();
  });
  return 0;
}
