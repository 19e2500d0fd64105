#include "errtext/clean.h"

#include <unicode/uchar.h>

#include "core/error.h"
#include "core/strings.h"
#include "core/utf8.h"
#include "fetch/reason.h"
#include "i18n/i18n.h"

namespace lumbra::errtext::internal {
namespace {

// A text already in Chinese (or another script) holds a letter beyond ASCII.
bool HasNonASCIILetter(std::string_view s) {
  while (!s.empty()) {
    size_t len = 0;
    char32_t r = core::DecodeRune(s, &len);
    if (r >= 0x80 && r != core::kRuneError &&
        u_isalpha(static_cast<UChar32>(r))) {
      return true;
    }
    s.remove_prefix(len);
  }
  return false;
}

}  // namespace

std::string Cleaned(std::string_view message) {
  message = core::TrimASCII(message);
  if (!fetch::CodeOf(message).empty()) {
    return i18n::T("It could not be downloaded: %s.",
                   fetch::ReasonText(message));
  }
  const core::Error* const kEndings[] = {
      &core::ErrInvalidRequest,    &core::ErrNotFound,
      &core::ErrAlreadyExists,     &core::ErrBusy,
      &core::ErrNotSupported,      &core::ErrCancelled,
      &core::ErrEngineUnavailable,
  };
  std::string text(message);
  for (bool cut = true; cut;) {
    cut = false;
    for (const core::Error* e : kEndings) {
      const std::string ending = ": " + e->Message();
      if (text.ends_with(ending)) {
        text.resize(text.size() - ending.size());
        cut = true;
        break;
      }
    }
  }
  if (!text.empty() &&
      (i18n::Locale() == i18n::kEnglish || HasNonASCIILetter(text))) {
    return text;
  }
  return std::string(i18n::T("It did not work (the details are in the log)."));
}

}  // namespace lumbra::errtext::internal
