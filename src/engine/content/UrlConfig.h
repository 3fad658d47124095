#pragma once
// The URL list "UrlConfig.xml" under the package server's web address: one element per
// application inside "UrlConfig", with the attributes "packageName", "hotUpdateUrl" and
// "apkUrl". The packer writes it for its server tree; the update reads it.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/content/FormatText.h"

namespace engine::content {

inline constexpr const char* kUrlConfigName = "UrlConfig.xml";
// A URL list no real one reaches; a longer answer is a failed request.
inline constexpr int64_t kMaxUrlConfigBytes = int64_t{1} << 20;

struct UrlEntry {
  std::string packageName;
  std::string hotUpdateUrl;
  std::string apkUrl;
  bool hasBothAddresses = true;  // both attributes present (their values may be empty)
};

// The list naming one application: <UrlConfig><App packageName=... hotUpdateUrl=...
// apkUrl=.../></UrlConfig>, with nothing between the elements.
std::string WriteUrlConfig(const UrlEntry& entry);

// The children of the "UrlConfig" element in document order. Raises FormatError on text
// that is not well-formed XML, a missing "UrlConfig" document element, a child that is
// not an element, or a child without "packageName".
std::vector<UrlEntry> ParseUrlConfig(std::string_view xml);

// The first entry whose "packageName" is exactly `packageName`; nullptr when none.
const UrlEntry* FindUrlEntry(const std::vector<UrlEntry>& entries, std::string_view packageName);

}  // namespace engine::content
