#pragma once
// The fixed translation table: message keys, each with one text per language, read from
// the text asset "i18n_fixed" of the bundle "Other/i18n_fixed.abpak":
//   {"dataList": [{"id": "hotupdate_code_001", "zh_cn": "...", "en": "...", ...}, ...]}
// A missing member reads as an empty text.
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/Format.h"
#include "resources/LanguageType.h"

namespace GameHost {

class I18N_FixedTranslator {
 public:
  struct Data {
    std::string id, zh_cn, zh_hk, zh_tw, en, ko, jp, th, vn;
  };

  static constexpr const char* kBundle = "Other/i18n_fixed.abpak";
  static constexpr const char* kAsset = "i18n_fixed";

  // The one table; nullptr until Init has read one.
  static I18N_FixedTranslator* instance();
  // Reads the table from its bundle unless one is loaded. A missing bundle or asset logs
  // "i18n_fixed文件不存在！"; a malformed table is logged with the bundle's path. In both
  // cases there is no table and every key translates to itself.
  static void Init();
  // Forgets the table and releases its bundle (tests, engine reset).
  static void Reset();

  // Reads the JSON text; throws std::runtime_error saying what is wrong. The first
  // record of an id is the one used.
  static std::unique_ptr<I18N_FixedTranslator> FromJson(std::string_view text);
  // The same form, with "dataList" made from the map's records.
  std::string ToJson() const;

  // The key's text in the language, formatted with the arguments; the key itself when
  // there is no table, no record or an empty text.
  static std::string Translate(LanguageType language, std::string_view format,
                               const std::vector<engine::FormatArg>& args);
  // The record's text for the language; empty for a value outside the enumeration.
  static const std::string& GetDataFieldByLanguage(const Data& data, LanguageType language);

  std::vector<Data> dataList;
  std::map<std::string, Data, std::less<>> dataDic;
};

// Message texts in the current language.
class I18NString {
 public:
  static std::string Format(std::string_view key, const std::vector<engine::FormatArg>& args = {});
  template <class... Args>
  static std::string Of(std::string_view key, const Args&... args) {
    return Format(key, std::vector<engine::FormatArg>{engine::FormatArg(args)...});
  }
};

}  // namespace GameHost
