#include "changelog/version.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <vector>

#include "core/strings.h"

namespace lumbra::changelog {
namespace {

std::vector<std::string_view> SplitDots(std::string_view s) {
  std::vector<std::string_view> out;
  for (;;) {
    size_t dot = s.find('.');
    out.push_back(s.substr(0, dot));
    if (dot == std::string_view::npos) return out;
    s.remove_prefix(dot + 1);
  }
}

// A decimal integer with an optional sign; 0 when it does not read.
int64_t Number(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return 0;
  return v;
}

bool Digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

int Sign(int64_t d) { return d < 0 ? -1 : (d > 0 ? 1 : 0); }

// Numeric identifiers of any length compared as numbers.
int CompareDigits(std::string_view a, std::string_view b) {
  while (a.size() > 1 && a.front() == '0') a.remove_prefix(1);
  while (b.size() > 1 && b.front() == '0') b.remove_prefix(1);
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return Sign(a.compare(b));
}

struct Parsed {
  std::string_view core;
  std::string_view pre;  // empty when there is no "-"
};

Parsed Split(std::string_view v) {
  v = core::TrimASCII(v);
  if (!v.empty() && v.front() == 'v') v.remove_prefix(1);
  if (size_t plus = v.find('+'); plus != std::string_view::npos)
    v = v.substr(0, plus);
  size_t dash = v.find('-');
  if (dash == std::string_view::npos) return {v, {}};
  return {v.substr(0, dash), v.substr(dash + 1)};
}

}  // namespace

int CompareVersions(std::string_view a, std::string_view b) {
  const Parsed pa = Split(a), pb = Split(b);

  const auto ca = SplitDots(pa.core), cb = SplitDots(pb.core);
  for (size_t i = 0; i < std::max(ca.size(), cb.size()); ++i) {
    const int64_t x = i < ca.size() ? Number(ca[i]) : 0;
    const int64_t y = i < cb.size() ? Number(cb[i]) : 0;
    if (x != y) return x < y ? -1 : 1;
  }

  if (pa.pre.empty() && pb.pre.empty()) return 0;
  if (pa.pre.empty()) return 1;
  if (pb.pre.empty()) return -1;

  const auto ia = SplitDots(pa.pre), ib = SplitDots(pb.pre);
  for (size_t i = 0;; ++i) {
    if (i >= ia.size() && i >= ib.size()) return 0;
    if (i >= ia.size()) return -1;
    if (i >= ib.size()) return 1;
    const bool na = Digits(ia[i]), nb = Digits(ib[i]);
    if (na && nb) {
      if (int c = CompareDigits(ia[i], ib[i]); c != 0) return c;
    } else if (na) {
      return -1;
    } else if (nb) {
      return 1;
    } else if (int c = Sign(ia[i].compare(ib[i])); c != 0) {
      return c;
    }
  }
}

}  // namespace lumbra::changelog
