// Formatting with explicit argument indexes ("%[2]s"), which translations use
// when their language needs the arguments in another order than English.
#ifndef LUMBRA_I18N_ARGINDEX_H_
#define LUMBRA_I18N_ARGINDEX_H_

#include <span>
#include <string>
#include <string_view>

#include "core/format.h"

namespace lumbra::i18n {

// core::FormatArgs, with "%[n]verb" taking the n-th argument (from 1); the
// verbs after it go on with argument n+1. An index out of range prints
// "%!verb(BADINDEX)"; once an index was used, unused arguments are not listed.
std::string FormatIndexed(std::string_view format,
                          std::span<const core::FormatArg> args);

// True when text holds a format verb: a "%" followed by anything but "%"
// ("%%" is skipped over).
bool HasVerb(std::string_view text);

}  // namespace lumbra::i18n

#endif  // LUMBRA_I18N_ARGINDEX_H_
