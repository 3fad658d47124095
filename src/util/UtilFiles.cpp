// Reading files as text.
#include <stdexcept>

#include "engine/assets/ContentPath.h"
#include "util/UnicodeText.h"
#include "util/Utf8Text.h"
#include "util/Util.h"

namespace GameHost {

namespace {

// Turns file bytes into UTF-8 text: GetFileText reads the whole file and DecodeText picks a
// converter from the byte order mark. Marks are tried in table order and the first match wins. The
// mark itself is cut off before conversion, and bytes without one are taken as UTF-8.
struct ByteOrderMark {
  std::string_view bytes;
  int unitSize;  // 1: UTF-8, 2: UTF-16, 4: UTF-32
  bool bigEndian;
};

// Longest first: the UTF-32 LE mark begins with the UTF-16 LE one.
constexpr ByteOrderMark kMarks[] = {
    {std::string_view("\xFF\xFE\x00\x00", 4), 4, false},
    {std::string_view("\x00\x00\xFE\xFF", 4), 4, true},
    {std::string_view("\xEF\xBB\xBF", 3), 1, false},
    {std::string_view("\xFF\xFE", 2), 2, false},
    {std::string_view("\xFE\xFF", 2), 2, true},
};

}  // namespace

std::string Util::DecodeText(std::string_view bytes) {
  for (const ByteOrderMark& mark : kMarks) {
    // The bytes FF FE 41 00 fail the first three marks, match the fourth and yield "A".
    if (!bytes.starts_with(mark.bytes)) continue;
    std::string_view body = bytes.substr(mark.bytes.size());
    if (mark.unitSize == 2) return unicode::Utf16ToUtf8(body, mark.bigEndian);
    if (mark.unitSize == 4) return unicode::Utf32ToUtf8(body, mark.bigEndian);
    return Utf8::Sanitized(body);
  }
  return Utf8::Sanitized(bytes);
}

std::string Util::GetFileText(const std::string& path) {
  try {
    return DecodeText(engine::ContentPath::ReadAll(path));
  } catch (const std::invalid_argument& e) {
    // Caught before std::exception, its base class, so that callers still see a bad argument as
    // invalid_argument.
    throw std::invalid_argument(std::string("GetFileText: ") + e.what());
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("GetFileText: ") + e.what());
  }
}

}  // namespace GameHost
