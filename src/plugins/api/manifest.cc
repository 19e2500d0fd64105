#include "plugins/api/manifest.h"

#include <algorithm>

namespace lumbra::plugins::api {

namespace {
bool Has(const std::vector<std::string>& list, std::string_view word) {
  return std::find(list.begin(), list.end(), word) != list.end();
}
}  // namespace

Text Localized(std::string en, std::string zh) {
  return {{"en", std::move(en)}, {"zh-Hans", std::move(zh)}};
}

Option Choice(std::string value, std::string en, std::string zh) {
  return {std::move(value), Localized(std::move(en), std::move(zh))};
}

bool Manifest::Declares(std::string_view name) const {
  return Has(Requires.Helpers, name) || Has(Requires.Optional, name);
}

bool Manifest::Holds(std::string_view permission) const {
  return Has(Permissions, permission);
}

const api::Param* Manifest::Param(std::string_view id) const {
  for (const auto& p : Params) {
    if (p.ID == id) return &p;
  }
  return nullptr;
}

}  // namespace lumbra::plugins::api
