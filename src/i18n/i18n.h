// Translation of the program's English texts into the user's language.
//
// The English text written in the code is the key of the catalogue of the
// current language; a text missing from the catalogue is shown in English.
// The program speaks English ("en") and Simplified Chinese ("zh-Hans"); the
// current language is process-wide and starts as English.
//
// The forms without arguments allocate nothing: they return a view of the
// catalogue's text (valid for the life of the process) or, when the text has
// no translation, of `text` itself (valid as long as `text` is).
#ifndef LUMBRA_I18N_I18N_H_
#define LUMBRA_I18N_I18N_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/format.h"

namespace lumbra::i18n {

inline constexpr std::string_view kEnglish = "en";
inline constexpr std::string_view kChinese = "zh-Hans";

// The language code the program uses for a language tag: "zh-Hans" for
// Simplified Chinese tags (zh, zh-Hans..., zh-CN, zh-SG, zh-CN-...), in any
// case and with "_" or "-"; "en" for every other tag.
std::string_view Match(std::string_view tag);

// Makes the language of `tag` (through Match) current, reading its catalogue
// from the resources folder, and returns its code. A missing catalogue leaves
// the language without translations; a damaged one is logged and treated the
// same way. Safe to call while other threads translate.
std::string_view SetLocale(std::string_view tag);

// The current language code: "en" or "zh-Hans".
std::string_view Locale();

// The translation of text.
std::string_view T(std::string_view text);

// The translation of a text in a context ("matched in", "item kind"); the
// context itself is never shown.
std::string_view X(std::string_view context, std::string_view text);

// The translation of the form of a text for count: the singular in English
// when count is 1, else the plural (Chinese always reads the plural key).
std::string_view N(int64_t count, std::string_view singular,
                   std::string_view plural);

namespace internal {
std::string TArgs(std::string_view text, std::span<const core::FormatArg> args);
std::string XArgs(std::string_view context, std::string_view text,
                  std::span<const core::FormatArg> args);
std::string NArgs(int64_t count, std::string_view singular,
                  std::string_view plural,
                  std::span<const core::FormatArg> args);

// SetLocale reading the catalogues from locales_dir instead of the resources
// folder's "locales".
std::string_view SetLocaleFrom(std::string_view locales_dir,
                               std::string_view tag);
}  // namespace internal

// The translation of text, formatted printf-style with args.
template <typename Arg, typename... Args>
std::string T(std::string_view text, const Arg& arg, const Args&... args) {
  const core::FormatArg list[] = {core::FormatArg(arg),
                                  core::FormatArg(args)...};
  return internal::TArgs(text, list);
}

// The translation of text in a context, formatted with args.
template <typename Arg, typename... Args>
std::string X(std::string_view context, std::string_view text, const Arg& arg,
              const Args&... args) {
  const core::FormatArg list[] = {core::FormatArg(arg),
                                  core::FormatArg(args)...};
  return internal::XArgs(context, text, list);
}

// The translation of the form for count, formatted with args. In English a
// singular text without a format verb is returned as it stands, so
// N(n, "One item", "%d items", n) reads "One item" for 1.
template <typename Arg, typename... Args>
std::string N(int64_t count, std::string_view singular, std::string_view plural,
              const Arg& arg, const Args&... args) {
  const core::FormatArg list[] = {core::FormatArg(arg),
                                  core::FormatArg(args)...};
  return internal::NArgs(count, singular, plural, list);
}

}  // namespace lumbra::i18n

#endif  // LUMBRA_I18N_I18N_H_
