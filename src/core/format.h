// Texts built with the verbs of the program's message formats:
// %s text, %d integer, %q quoted text, %v default form, %w a wrapped error,
// plus %x %X %f %g %e %c %t and %%, with flags, width and precision.
#ifndef LUMBRA_CORE_FORMAT_H_
#define LUMBRA_CORE_FORMAT_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "core/error.h"

namespace lumbra::core {

// One argument of Sprintf.
struct FormatArg {
  std::variant<std::monostate, bool, int64_t, uint64_t, double, std::string_view,
               const Error*>
      value;

  FormatArg(bool v) : value(v) {}
  FormatArg(const Error& v) : value(&v) {}
  FormatArg(std::string_view v) : value(v) {}
  FormatArg(const std::string& v) : value(std::string_view(v)) {}
  FormatArg(const char* v) : value(std::string_view(v ? v : "")) {}
  FormatArg(char v) : value(static_cast<int64_t>(v)) {}
  template <typename T>
    requires(std::is_integral_v<T> && std::is_signed_v<T> &&
             !std::is_same_v<T, bool> && !std::is_same_v<T, char>)
  FormatArg(T v) : value(static_cast<int64_t>(v)) {}
  template <typename T>
    requires(std::is_integral_v<T> && std::is_unsigned_v<T> &&
             !std::is_same_v<T, bool>)
  FormatArg(T v) : value(static_cast<uint64_t>(v)) {}
  template <typename T>
    requires std::is_floating_point_v<T>
  FormatArg(T v) : value(static_cast<double>(v)) {}
};

// Formats args by a format with Go-style verbs. A verb without an argument
// prints "%!d(MISSING)"; arguments left over are listed as "%!(EXTRA ...)".
std::string FormatArgs(std::string_view format, std::span<const FormatArg> args);

template <typename... Args>
std::string Sprintf(std::string_view format, const Args&... args) {
  const FormatArg list[] = {FormatArg(args)..., FormatArg(false)};
  return FormatArgs(format, std::span<const FormatArg>(list, sizeof...(Args)));
}

// The text in double quotes with Go-style backslash escapes (%q).
std::string Quote(std::string_view text);

// A real number as text: fmt 'e', 'f' or 'g'; prec < 0 for the fewest digits
// that read back to the same value ('g' then switches to 'e' for exponents
// below -4 and from 6 on, as %v does).
std::string FormatFloat(double value, char fmt, int prec);

// A real number as JSON writes it: the shortest form that reads back the same,
// without a fraction when whole, with an exponent only below 1e-6 or from 1e21.
std::string FormatJSONNumber(double value);

// An error whose text is Sprintf(format, args...); the Error printed by %w
// becomes its cause. Without %w the error wraps nothing (an Error printed by
// %v is text only).
Error ErrorfArgs(std::string_view format, std::span<const FormatArg> args);

template <typename... Args>
Error Errorf(std::string_view format, const Args&... args) {
  const FormatArg list[] = {FormatArg(args)..., FormatArg(false)};
  return ErrorfArgs(format, std::span<const FormatArg>(list, sizeof...(Args)));
}

}  // namespace lumbra::core

#endif  // LUMBRA_CORE_FORMAT_H_
