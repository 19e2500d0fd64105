// The translation catalogues: one JSON object per language, "<code>.json" in
// the resources folder's "locales", from English keys to translated texts. A
// key with a context is the context, the byte 0x04 and the English text.
#ifndef LUMBRA_I18N_CATALOG_H_
#define LUMBRA_I18N_CATALOG_H_

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/error.h"

namespace lumbra::i18n {

// Separates a context from the English text in a catalogue key.
inline constexpr char kContextSeparator = '\x04';

struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const {
    return std::hash<std::string_view>{}(s);
  }
};

using Messages =
    std::unordered_map<std::string, std::string, TextHash, std::equal_to<>>;

// One language: its code and its translations. Never changed once current.
struct Catalog {
  std::string tag;
  Messages messages;
};

// The catalogue of code read from "<locales_dir>/<code>.json": empty when the
// file does not exist; the error "i18n: locales/<code>.json: ..." when it
// cannot be read or is not a JSON object of texts. Empty texts are left out,
// so that their keys show in English.
core::Result<Catalog> LoadCatalog(std::string_view locales_dir,
                                  std::string_view code);

}  // namespace lumbra::i18n

#endif  // LUMBRA_I18N_CATALOG_H_
