#include "humanize/sizes.h"

#include "core/format.h"

namespace lumbra::humanize {
namespace {

// v with one decimal, without a trailing ".0".
std::string OneDecimal(double v) {
  std::string s = core::Sprintf("%.1f", v);
  if (s.ends_with(".0")) s.resize(s.size() - 2);
  return s;
}

}  // namespace

std::string Bytes(int64_t n) {
  if (n < 1000) return core::Sprintf("%d B", n < 0 ? 0 : n);
  if (n < 1000000)
    return core::Sprintf("%.0f KB", static_cast<double>(n) / 1e3);
  if (n < 1000000000)
    return core::Sprintf("%.1f MB", static_cast<double>(n) / 1e6);
  return core::Sprintf("%.1f GB", static_cast<double>(n) / 1e9);
}

std::string ApproxBytes(int64_t n) {
  if (n <= 0) return "";
  if (n < 1000000000) return core::Sprintf("≈ %d MB", (n + 500000) / 1000000);
  return "≈ " + OneDecimal(static_cast<double>(n) / 1e9) + " GB";
}

std::string Count(int64_t n) {
  if (n < 10000) return core::Sprintf("%d", n);
  if (n < 1000000) return OneDecimal(static_cast<double>(n) / 1e3) + "K";
  if (n < 1000000000) return OneDecimal(static_cast<double>(n) / 1e6) + "M";
  return OneDecimal(static_cast<double>(n) / 1e9) + "B";
}

}  // namespace lumbra::humanize
