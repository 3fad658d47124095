/*
 * Chooses the update addresses by applying up to two entries to the caller's list in turn.
 */
#include "hotupdate/UpdateLists.h"

namespace GameHost::hotupdate {

std::vector<const UrlEntry*> ApplyUrlConfig(const std::vector<UrlEntry>& entries, std::string_view packageName,
                                            UrlList& list) {
  std::vector<const UrlEntry*> used;
  auto apply = [&](const UrlEntry* e) {
    if (!e) return;
    if (!e->hasBothAddresses)
      throw UpdateInputError("UrlConfig.xml entry \"" + engine::content::Excerpt(e->packageName) +
                             "\" lacks \"hotUpdateUrl\" or \"apkUrl\"");
    list.hotUpdateUrl = e->hotUpdateUrl;
    list.apkUrl = e->apkUrl;
    used.push_back(e);
  };
  apply(FindUrlEntry(entries, packageName));
  // The test reads the list, so addresses it held before count too. Applying "publish" overwrites
  // both addresses, even if only one was empty.
  if (list.hotUpdateUrl.empty() || list.apkUrl.empty()) apply(FindUrlEntry(entries, "publish"));
  return used;
}

}  // namespace GameHost::hotupdate
