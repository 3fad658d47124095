#pragma once
// The languages of the host; the names double as folder and asset names.
#include <cstdint>
#include <string>

namespace GameHost {

enum class LanguageType : int32_t { zh_cn = 0, zh_hk = 1, zh_tw = 2, en = 3, ko = 4, jp = 5, th = 6, vn = 7 };
inline constexpr int kLanguageCount = 8;

// "zh_cn", "en", ...; empty for a value outside the enumeration.
std::string LanguageName(LanguageType language);

}  // namespace GameHost
