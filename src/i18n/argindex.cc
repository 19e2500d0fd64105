#include "i18n/argindex.h"

#include <cctype>
#include <cstring>
#include <vector>

namespace lumbra::i18n {

bool HasVerb(std::string_view text) {
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '%') continue;
    if (text[i + 1] == '%') {
      ++i;
      continue;
    }
    return true;
  }
  return false;
}

std::string FormatIndexed(std::string_view format,
                          std::span<const core::FormatArg> args) {
  // Without an index, core's formatter does it all.
  if (format.find('[') == std::string_view::npos) {
    return core::FormatArgs(format, args);
  }

  // Rewrite the format so that its verbs take their arguments in order: every
  // index is removed and the arguments are listed in the order of the verbs.
  std::string plain;
  plain.reserve(format.size());
  std::vector<core::FormatArg> ordered;
  ordered.reserve(args.size());
  size_t next = 0;  // the argument of the next verb, from 0
  bool reordered = false;
  size_t i = 0;
  while (i < format.size()) {
    char c = format[i];
    if (c != '%') {
      plain.push_back(c);
      ++i;
      continue;
    }
    size_t j = i + 1;
    if (j < format.size() && format[j] == '%') {
      plain += "%%";
      i = j + 1;
      continue;
    }
    std::string directive = "%";
    bool bad_index = false;
    while (j < format.size()) {
      char f = format[j];
      if (f == '[') {
        size_t close = format.find(']', j);
        std::string_view digits = close == std::string_view::npos
                                      ? std::string_view()
                                      : format.substr(j + 1, close - j - 1);
        size_t n = 0;
        bool ok = !digits.empty() && digits.size() <= 9;
        for (char d : digits) {
          if (!std::isdigit(static_cast<unsigned char>(d)))
            ok = false;
          else
            n = n * 10 + static_cast<size_t>(d - '0');
        }
        reordered = true;
        if (!ok || n < 1 || n > args.size()) {
          bad_index = true;
        } else {
          next = n - 1;
        }
        if (close == std::string_view::npos) {
          j = format.size();
          break;
        }
        j = close + 1;
        continue;
      }
      if (std::strchr("-+# 0123456789.", f) == nullptr) break;
      directive.push_back(f);
      ++j;
    }
    if (j >= format.size()) {
      // A "%" without a verb: core prints its own mark for it.
      plain += directive;
      break;
    }
    char verb = format[j];
    i = j + 1;
    if (bad_index) {
      plain += "%%!";
      plain.push_back(verb);
      plain += "(BADINDEX)";
    } else if (next < args.size()) {
      plain += directive;
      plain.push_back(verb);
      ordered.push_back(args[next++]);
    } else {
      plain += "%%!";
      plain.push_back(verb);
      plain += "(MISSING)";
    }
  }
  if (!reordered) {
    // No index after all: arguments left over are listed by core.
    for (; next < args.size(); ++next) ordered.push_back(args[next]);
  }
  return core::FormatArgs(plain, ordered);
}

}  // namespace lumbra::i18n
