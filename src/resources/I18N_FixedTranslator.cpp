/*
 * Loads a table of fixed texts from JSON in an asset bundle and translates keys through it. Init
 * fills the process-wide table, Translate looks a key up by record id and picks the language's
 * field, and Reset drops both table and bundle. A lookup that finds no usable text falls back to
 * the key itself, so callers get something to show even when loading failed.
 */
#include "resources/I18N_FixedTranslator.h"

#include <stdexcept>

#include <nlohmann/json.hpp>

#include "core/AppConst.h"
#include "engine/assets/AssetBundle.h"
#include "engine/assets/ContentPath.h"
#include "engine/base/Log.h"
#include "resources/I18NManager.h"
#include "engine/base/ProcessState.h"

namespace GameHost {

namespace {

struct TranslatorState {
  std::unique_ptr<I18N_FixedTranslator> instance;
  std::shared_ptr<engine::AssetBundle> bundle;  // stays loaded until a reset
  void Reset() { I18N_FixedTranslator::Reset(); }
};
std::unique_ptr<I18N_FixedTranslator>& Instance() { return engine::ProcessState::Get<TranslatorState>().instance; }
std::shared_ptr<engine::AssetBundle>& TableBundle() { return engine::ProcessState::Get<TranslatorState>().bundle; }

using Field = std::string I18N_FixedTranslator::Data::*;
// Couples a JSON name with the Data field it fills, so that parsing, writing and language lookup
// all follow the one table below.
struct Member {
  const char* name;
  Field field;
};
// "id" first, then the languages in the order of their values.
constexpr Member kMembers[] = {
    {"id", &I18N_FixedTranslator::Data::id},       {"zh_cn", &I18N_FixedTranslator::Data::zh_cn},
    {"zh_hk", &I18N_FixedTranslator::Data::zh_hk}, {"zh_tw", &I18N_FixedTranslator::Data::zh_tw},
    {"en", &I18N_FixedTranslator::Data::en},       {"ko", &I18N_FixedTranslator::Data::ko},
    {"jp", &I18N_FixedTranslator::Data::jp},       {"th", &I18N_FixedTranslator::Data::th},
    {"vn", &I18N_FixedTranslator::Data::vn},
};

}  // namespace

// The +1 skips the "id" entry: language value 0 is kMembers[1], "zh_cn". kLanguageCount must
// therefore not exceed the number of language rows. A value out of range gives an empty name.
std::string LanguageName(LanguageType language) {
  const auto index = static_cast<int>(language);
  if (index < 0 || index >= kLanguageCount) return {};
  return kMembers[index + 1].name;
}

// Null until an Init has succeeded, and again after Reset.
I18N_FixedTranslator* I18N_FixedTranslator::instance() { return Instance().get(); }

// Returns at once when a table is loaded; after a failed attempt another call tries again.
void I18N_FixedTranslator::Init() {
  if (Instance()) return;
  const std::string path = engine::ContentPath::BundleFile(AppConst::AppName, kBundle);
  auto bundle = engine::AssetBundle::LoadFromFile(path);
  std::optional<std::string> text;
  // A bundle that did not load and one without the asset both leave text unset and end in the same
  // error below.
  if (bundle && bundle->Contains(kAsset)) text = bundle->LoadBytes(kAsset);
  if (!text) {
    engine::Log::Error("i18n_fixed文件不存在！");
    return;
  }
  // Stored before parsing, so the bundle stays held until Reset even when the table turns out
  // malformed.
  TableBundle() = bundle;
  try {
    // FromJson throws before the assignment, so a malformed table leaves the instance null and
    // Translate returns its keys.
    Instance() = FromJson(*text);
  } catch (const std::exception& e) {
    engine::Log::Error(engine::Format("translation table {0} is malformed: {1}", path, e.what()));
  }
}

// Can be called with nothing loaded; both parts are then skipped or already empty.
void I18N_FixedTranslator::Reset() {
  Instance().reset();
  if (auto& bundle = TableBundle()) bundle->Unload(true);
  TableBundle().reset();
}

// One bad record rejects the whole table: the exception names its index and, for a wrong type, the
// member, as in "dataList[3].en is not a text".
std::unique_ptr<I18N_FixedTranslator> I18N_FixedTranslator::FromJson(std::string_view text) {
  // The false makes the parser return a discarded value instead of throwing, which the next line
  // turns into a short message.
  const nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
  if (doc.is_discarded()) throw std::runtime_error("not JSON");
  if (!doc.is_object()) throw std::runtime_error("not a JSON object");
  auto list = doc.find("dataList");
  if (list == doc.end() || !list->is_array()) throw std::runtime_error("\"dataList\" is not an array");
  auto table = std::make_unique<I18N_FixedTranslator>();
  for (size_t i = 0; i < list->size(); ++i) {
    const nlohmann::json& record = (*list)[i];
    if (!record.is_object()) throw std::runtime_error("dataList[" + std::to_string(i) + "] is not an object");
    Data data;
    for (const Member& m : kMembers) {
      auto it = record.find(m.name);
      // A missing or null member leaves its field empty, which Translate treats as having no
      // translation.
      if (it == record.end() || it->is_null()) continue;
      if (!it->is_string())
        throw std::runtime_error("dataList[" + std::to_string(i) + "]." + m.name + " is not a text");
      data.*m.field = it->get<std::string>();
    }
    // The list takes its copy first, because the next line moves the record into the dictionary.
    table->dataList.push_back(data);
    // emplace leaves an existing entry alone, so of two records with the same id the first is used
    // for lookups, while dataList keeps both.
    table->dataDic.emplace(data.id, std::move(data));
  }
  return table;
}

// Writes the dictionary, not dataList, so repeated ids appear once and the order is the
// dictionary's. Fields that were absent on reading come out as empty strings.
std::string I18N_FixedTranslator::ToJson() const {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& [id, data] : dataDic) {
    nlohmann::json record = nlohmann::json::object();
    for (const Member& m : kMembers) record[m.name] = data.*m.field;
    list.push_back(std::move(record));
  }
  return nlohmann::json{{"dataList", std::move(list)}}.dump();
}

const std::string& I18N_FixedTranslator::GetDataFieldByLanguage(const Data& data, LanguageType language) {
  // Static because the function returns a reference, which must outlive the call.
  static const std::string empty;
  const auto index = static_cast<int>(language);
  if (index < 0 || index >= kLanguageCount) return empty;
  return data.*kMembers[index + 1].field;
}

// Arguments are applied just to a translation that was found; when the key is returned instead,
// its placeholders are left as they are.
std::string I18N_FixedTranslator::Translate(LanguageType language, std::string_view format,
                                            const std::vector<engine::FormatArg>& args) {
  const I18N_FixedTranslator* table = instance();
  if (!table) return std::string(format);
  auto it = table->dataDic.find(format);
  if (it == table->dataDic.end()) return std::string(format);
  const std::string& text = GetDataFieldByLanguage(it->second, language);
  if (text.empty()) return std::string(format);
  try {
    return engine::FormatList(text, args);
  } catch (const std::exception& e) {
    // A text whose placeholders do not fit the arguments is shown as written.
    engine::Log::Warning(engine::Format("translation of {0} cannot be formatted: {1}", format, e.what()));
    return text;
  }
}

// Takes the language from the manager on each call, so the singleton must be available by then.
std::string I18NString::Format(std::string_view key, const std::vector<engine::FormatArg>& args) {
  return I18N_FixedTranslator::Translate(I18NManager::Instance()->CurLanguage(), key, args);
}

}  // namespace GameHost
