// Dates and times for display, in local time and the current language.
#ifndef LUMBRA_I18N_DATES_H_
#define LUMBRA_I18N_DATES_H_

#include <string>

#include "core/timeutil.h"

namespace lumbra::i18n {

// The date: "Mar 5, 2026" in English, "2026年3月5日" in Chinese.
std::string Date(core::Time t);

// The date and 24-hour time, without the year when t falls in the current
// year: "Mar 5 09:07" or "Mar 5, 2025 09:07"; "3月5日 09:07" or
// "2025年3月5日 09:07".
std::string DateTime(core::Time t);

}  // namespace lumbra::i18n

#endif  // LUMBRA_I18N_DATES_H_
