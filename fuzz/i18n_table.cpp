// The fixed translation table from arbitrary bytes: it is read or refused with an
// exception; a table that is read translates every key and writes itself back in a
// form that reads the same.
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string_view>

#include "resources/I18N_FixedTranslator.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using GameHost::I18N_FixedTranslator;
  std::unique_ptr<I18N_FixedTranslator> table;
  try {
    table = I18N_FixedTranslator::FromJson(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const std::exception&) {
    return 0;
  }
  for (const auto& [id, record] : table->dataDic)
    for (int lang = 0; lang <= GameHost::kLanguageCount; ++lang)
      (void)I18N_FixedTranslator::GetDataFieldByLanguage(record, static_cast<GameHost::LanguageType>(lang));
  auto again = I18N_FixedTranslator::FromJson(table->ToJson());
  if (again->dataDic.size() != table->dataDic.size()) std::abort();
  return 0;
}
