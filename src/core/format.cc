#include "core/format.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/utf8.h"

namespace lumbra::core {
namespace {

// The largest width or precision a format may ask for.
constexpr int kMaxFigure = 1'000'000;

struct Spec {
  bool minus = false, plus = false, sharp = false, space = false, zero = false;
  int width = -1;
  int prec = -1;
  char verb = 0;
};

// The shortest decimal digits of |v| and the position of its decimal point:
// v = 0.<digits> * 10^point.
struct Digits {
  std::string digits;
  int point = 0;
};

Digits Shortest(double v) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(v),
                           std::chars_format::scientific);
  std::string_view s(buf, res.ptr - buf);
  Digits d;
  size_t e = s.find('e');
  for (char c : s.substr(0, e)) {
    if (c != '.') d.digits.push_back(c);
  }
  int exp = std::atoi(std::string(s.substr(e + 1)).c_str());
  while (d.digits.size() > 1 && d.digits.back() == '0') d.digits.pop_back();
  d.point = exp + 1;
  if (d.digits == "0") d.point = 1;
  return d;
}

std::string ExpSuffix(int exp) {
  std::string out = exp < 0 ? "e-" : "e+";
  int a = std::abs(exp);
  if (a < 10) out.push_back('0');
  out += std::to_string(a);
  return out;
}

std::string FormatE(const Digits& d, int prec) {
  // prec < 0: all shortest digits.
  std::string out;
  out.push_back(d.digits[0]);
  std::string rest = d.digits.substr(1);
  if (prec >= 0) rest.resize(prec, '0');
  if (!rest.empty()) {
    out.push_back('.');
    out += rest;
  }
  out += ExpSuffix(d.digits == "0" ? 0 : d.point - 1);
  return out;
}

std::string FormatF(const Digits& d) {
  std::string out;
  if (d.point <= 0) {
    out = "0.";
    out.append(-d.point, '0');
    out += d.digits;
  } else if (static_cast<size_t>(d.point) >= d.digits.size()) {
    out = d.digits;
    out.append(d.point - d.digits.size(), '0');
  } else {
    out = d.digits.substr(0, d.point) + "." + d.digits.substr(d.point);
  }
  return out;
}

std::string Sign(double v, std::string body) {
  if (std::signbit(v)) return "-" + body;
  return body;
}

std::string FixedPrec(double v, char fmt, int prec) {
  char buf[512];
  auto cf = fmt == 'e' ? std::chars_format::scientific : std::chars_format::fixed;
  auto res = std::to_chars(buf, buf + sizeof buf, v, cf, prec);
  if (res.ec != std::errc()) return "%!(BADPREC)";
  std::string s(buf, res.ptr - buf);
  return s;  // to_chars writes at least two exponent digits, as wanted
}

std::string Special(double v) {
  if (std::isnan(v)) return "NaN";
  return v > 0 ? "+Inf" : "-Inf";
}

void AppendRune(std::string& out, char32_t r) { AppendUTF8(out, r); }

bool IsPrintRune(char32_t r) {
  if (r < 0x20 || r == 0x7f) return false;
  if (r >= 0x80 && r <= 0x9f) return false;
  if (r == 0xad || r == 0x2028 || r == 0x2029 || r == 0xfeff) return false;
  if ((r >= 0x200b && r <= 0x200f) || (r >= 0x2060 && r <= 0x2064)) return false;
  if (r >= 0xfff9 && r <= 0xfffb) return false;
  if ((r & 0xfffe) == 0xfffe) return false;  // non-characters U+xxFFFE/F
  return true;
}

const char kHex[] = "0123456789abcdef";

void Pad(std::string& out, std::string body, const Spec& s, bool numeric) {
  int n = static_cast<int>(RuneCount(body));
  if (s.width <= n) {
    out += body;
    return;
  }
  size_t fill = s.width - n;
  if (s.minus) {
    out += body;
    out.append(fill, ' ');
  } else if (s.zero && numeric) {
    size_t sign = (!body.empty() && (body[0] == '-' || body[0] == '+')) ? 1 : 0;
    out += body.substr(0, sign);
    out.append(fill, '0');
    out += body.substr(sign);
  } else {
    out.append(fill, ' ');
    out += body;
  }
}

std::string Bad(const Spec& s, const FormatArg& a);

std::string FloatText(double v, const Spec& s, char verb) {
  if (std::isnan(v) || std::isinf(v)) return Special(v);
  std::string body;
  switch (verb) {
    case 'e':
    case 'E':
      body = FixedPrec(v, 'e', s.prec < 0 ? 6 : s.prec);
      if (verb == 'E') {
        for (char& c : body) c = static_cast<char>(std::toupper(c));
      }
      break;
    case 'f':
    case 'F':
      body = FixedPrec(v, 'f', s.prec < 0 ? 6 : s.prec);
      break;
    default:
      body = s.prec < 0 ? FormatFloat(v, 'g', -1) : [&] {
        char buf[512];
        auto res = std::to_chars(buf, buf + sizeof buf, v,
                                 std::chars_format::general, s.prec);
        return std::string(buf, res.ptr - buf);
      }();
  }
  if (s.plus && body[0] != '-') body = "+" + body;
  return body;
}

std::string IntText(int64_t sv, uint64_t uv, bool is_signed, const Spec& s) {
  bool neg = is_signed && sv < 0;
  uint64_t mag = is_signed ? (neg ? 0 - static_cast<uint64_t>(sv)
                                  : static_cast<uint64_t>(sv))
                           : uv;
  std::string digits;
  switch (s.verb) {
    case 'x':
    case 'X': {
      char buf[32];
      auto r = std::to_chars(buf, buf + sizeof buf, mag, 16);
      digits.assign(buf, r.ptr);
      if (s.verb == 'X') {
        for (char& c : digits) c = static_cast<char>(std::toupper(c));
      }
      if (s.sharp) digits = (s.verb == 'X' ? "0X" : "0x") + digits;
      break;
    }
    case 'o': {
      char buf[32];
      auto r = std::to_chars(buf, buf + sizeof buf, mag, 8);
      digits.assign(buf, r.ptr);
      break;
    }
    case 'b': {
      char buf[80];
      auto r = std::to_chars(buf, buf + sizeof buf, mag, 2);
      digits.assign(buf, r.ptr);
      break;
    }
    default:
      digits = std::to_string(mag);
  }
  if (s.prec >= 0 && static_cast<int>(digits.size()) < s.prec) {
    digits.insert(0, s.prec - digits.size(), '0');
  }
  if (neg) return "-" + digits;
  if (s.plus) return "+" + digits;
  if (s.space) return " " + digits;
  return digits;
}

std::string StringText(std::string_view v, const Spec& s) {
  if (s.prec >= 0) v = RunePrefix(v, s.prec);
  switch (s.verb) {
    case 'q':
      return Quote(v);
    case 'x':
    case 'X': {
      std::string out;
      for (unsigned char c : v) {
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 15]);
      }
      if (s.verb == 'X') {
        for (char& c : out) c = static_cast<char>(std::toupper(c));
      }
      return out;
    }
    default:
      return std::string(v);
  }
}

// Formats one argument for one verb; numeric tells Pad whether zeros may pad.
std::string One(const FormatArg& a, const Spec& s, bool& numeric) {
  numeric = false;
  char verb = s.verb;
  return std::visit(
      [&](const auto& v) -> std::string {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, std::monostate>) {
          return "%!" + std::string(1, verb) + "(MISSING)";
        } else if constexpr (std::is_same_v<V, bool>) {
          if (verb == 'v' || verb == 't' || verb == 's') {
            return v ? "true" : "false";
          }
          return Bad(s, a);
        } else if constexpr (std::is_same_v<V, int64_t> ||
                             std::is_same_v<V, uint64_t>) {
          if (verb == 'c') {
            std::string out;
            AppendRune(out, static_cast<char32_t>(v));
            return out;
          }
          if (verb == 'q') {
            std::string out = "'";
            AppendRune(out, static_cast<char32_t>(v));
            return out + "'";
          }
          if (verb == 'e' || verb == 'f' || verb == 'g' || verb == 'E' ||
              verb == 'F' || verb == 'G' || verb == 't') {
            return Bad(s, a);
          }
          numeric = true;
          if constexpr (std::is_same_v<V, int64_t>) {
            return IntText(v, 0, true, s);
          } else {
            return IntText(0, v, false, s);
          }
        } else if constexpr (std::is_same_v<V, double>) {
          if (verb == 'd' || verb == 's' || verb == 'q' || verb == 't') {
            return Bad(s, a);
          }
          numeric = true;
          return FloatText(v, s, verb == 'v' ? 'g' : verb);
        } else if constexpr (std::is_same_v<V, std::string_view>) {
          if (verb == 'd' || verb == 't' || verb == 'f' || verb == 'g' ||
              verb == 'e' || verb == 'c') {
            return Bad(s, a);
          }
          return StringText(v, s);
        } else {
          // const Error*
          if (verb == 'd' || verb == 't' || verb == 'f' || verb == 'g') {
            return Bad(s, a);
          }
          return StringText(v->Message(), s);
        }
      },
      a.value);
}

std::string Bad(const Spec& s, const FormatArg& a) {
  Spec plain;
  plain.verb = 'v';
  bool numeric = false;
  const char* type = std::visit(
      [](const auto& v) -> const char* {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, bool>) return "bool";
        if constexpr (std::is_same_v<V, int64_t>) return "int";
        if constexpr (std::is_same_v<V, uint64_t>) return "uint";
        if constexpr (std::is_same_v<V, double>) return "float64";
        if constexpr (std::is_same_v<V, std::string_view>) return "string";
        return "error";
      },
      a.value);
  return "%!" + std::string(1, s.verb) + "(" + type + "=" + One(a, plain, numeric) +
         ")";
}

}  // namespace

std::string FormatFloat(double value, char fmt, int prec) {
  if (std::isnan(value) || std::isinf(value)) return Special(value);
  if (prec >= 0) {
    Spec s;
    s.prec = prec;
    return FloatText(value, s, fmt);
  }
  Digits d = Shortest(value);
  switch (fmt) {
    case 'e':
      return Sign(value, FormatE(d, -1));
    case 'f':
      return Sign(value, FormatF(d));
    default: {
      int exp = d.digits == "0" ? 0 : d.point - 1;
      if (exp < -4 || exp >= 6) return Sign(value, FormatE(d, -1));
      return Sign(value, FormatF(d));
    }
  }
}

std::string FormatJSONNumber(double value) {
  if (std::isnan(value) || std::isinf(value)) return "null";
  double a = std::fabs(value);
  if (a != 0 && (a < 1e-6 || a >= 1e21)) {
    std::string s = Sign(value, FormatE(Shortest(value), -1));
    // "1e-07" reads as "1e-7" in JSON texts.
    size_t e = s.find('e');
    if (e + 2 < s.size() && s[e + 2] == '0') s.erase(e + 2, 1);
    return s;
  }
  return Sign(value, FormatF(Shortest(value)));
}

std::string Quote(std::string_view text) {
  std::string out = "\"";
  size_t i = 0;
  while (i < text.size()) {
    size_t len = 0;
    char32_t r = DecodeRune(text.substr(i), &len);
    if (r == kRuneError && len <= 1) {
      unsigned char c = static_cast<unsigned char>(text[i]);
      out += "\\x";
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
      i += 1;
      continue;
    }
    i += len;
    switch (r) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\a': out += "\\a"; continue;
      case '\b': out += "\\b"; continue;
      case '\f': out += "\\f"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case '\v': out += "\\v"; continue;
      default: break;
    }
    if (IsPrintRune(r)) {
      AppendRune(out, r);
    } else if (r < 0x80) {
      out += "\\x";
      out.push_back(kHex[r >> 4]);
      out.push_back(kHex[r & 15]);
    } else if (r < 0x10000) {
      out += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(r >> shift) & 15]);
    } else {
      out += "\\U";
      for (int shift = 28; shift >= 0; shift -= 4) out.push_back(kHex[(r >> shift) & 15]);
    }
  }
  out += "\"";
  return out;
}

std::string FormatArgs(std::string_view format, std::span<const FormatArg> args) {
  std::string out;
  size_t next = 0;
  size_t i = 0;
  while (i < format.size()) {
    char c = format[i];
    if (c != '%') {
      out.push_back(c);
      ++i;
      continue;
    }
    ++i;
    if (i >= format.size()) {
      out += "%!(NOVERB)";
      break;
    }
    Spec s;
    for (; i < format.size(); ++i) {
      char f = format[i];
      if (f == '-') s.minus = true;
      else if (f == '+') s.plus = true;
      else if (f == '#') s.sharp = true;
      else if (f == ' ') s.space = true;
      else if (f == '0') s.zero = true;
      else break;
    }
    // A width or precision past kMaxFigure is ignored (a precision then
    // reads as 0), so that no format can overflow or ask for a huge pad.
    bool too_large = false;
    while (i < format.size() && std::isdigit(static_cast<unsigned char>(format[i]))) {
      s.width = (s.width < 0 ? 0 : s.width) * 10 + (format[i] - '0');
      if (s.width > kMaxFigure) too_large = true, s.width = kMaxFigure;
      ++i;
    }
    if (too_large) s.width = -1;
    if (i < format.size() && format[i] == '.') {
      ++i;
      s.prec = 0;
      too_large = false;
      while (i < format.size() && std::isdigit(static_cast<unsigned char>(format[i]))) {
        s.prec = s.prec * 10 + (format[i] - '0');
        if (s.prec > kMaxFigure) too_large = true, s.prec = kMaxFigure;
        ++i;
      }
      if (too_large) s.prec = 0;
    }
    if (i >= format.size()) {
      out += "%!(NOVERB)";
      break;
    }
    s.verb = format[i++];
    if (s.verb == '%') {
      out.push_back('%');
      continue;
    }
    if (s.verb == 'w') s.verb = 'v';
    bool numeric = false;
    std::string body;
    if (next < args.size()) {
      body = One(args[next++], s, numeric);
    } else {
      body = "%!" + std::string(1, s.verb) + "(MISSING)";
    }
    Pad(out, std::move(body), s, numeric);
  }
  if (next < args.size()) {
    out += "%!(EXTRA ";
    for (size_t k = next; k < args.size(); ++k) {
      if (k > next) out += ", ";
      Spec plain;
      plain.verb = 'v';
      bool numeric = false;
      out += One(args[k], plain, numeric);
    }
    out += ")";
  }
  return out;
}

Error ErrorfArgs(std::string_view format, std::span<const FormatArg> args) {
  std::string message = FormatArgs(format, args);
  // The cause is the argument printed by %w; without %w, none.
  size_t arg = 0;
  for (size_t i = 0; i + 1 < format.size(); ++i) {
    if (format[i] != '%') continue;
    size_t j = i + 1;
    if (format[j] == '%') {
      i = j;
      continue;
    }
    while (j < format.size() && std::strchr("-+# 0123456789.", format[j])) ++j;
    if (j >= format.size()) break;
    if (format[j] == 'w' && arg < args.size()) {
      if (auto* e = std::get_if<const Error*>(&args[arg].value)) {
        return WrapAs(**e, std::move(message));
      }
    }
    ++arg;
    i = j;
  }
  return Error(std::move(message));
}

}  // namespace lumbra::core
