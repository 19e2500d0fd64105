#include "search/colour.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "core/strings.h"
#include "search/runes.h"

namespace lumbra::search {

namespace {

// A swatch counts for a named colour within this OKLab distance of it.
constexpr double kNear = 0.13;
// An accent swatch of an asked colour counts at least this share.
constexpr double kAccentShare = 0.2;

bool pastel(const Lab& c) {
  double chroma = c.Chroma();
  return c.L >= 0.78 && chroma >= 0.03 && chroma <= 0.16;
}
bool desaturated(const Lab& c) { return c.Chroma() < 0.06; }
bool vivid(const Lab& c) { return c.Chroma() >= 0.15; }
bool dark(const Lab& c) { return c.L < 0.38; }
bool light(const Lab& c) { return c.L > 0.8; }
bool warm(const Lab& c) {
  double h = c.Hue();
  return c.Chroma() >= 0.04 && (h <= 100 || h >= 330);
}
bool cool(const Lab& c) {
  double h = c.Hue();
  return c.Chroma() >= 0.04 && h >= 170 && h <= 300;
}

// The styles, in the order a query lists them.
const std::vector<colorStyle>& styleTable() {
  static const std::vector<colorStyle> kStyles = {
      {{"莫兰迪", "morandi"}, nullptr, morandi},
      {{"马卡龙", "糖果色", "粉彩", "macaron", "pastel"}, pastel, nullptr},
      {{"低饱和", "高级灰", "灰调", "desaturated", "muted", "low saturation"},
       desaturated,
       nullptr},
      {{"高饱和", "鲜艳", "撞色", "vivid", "saturated", "high saturation"},
       vivid,
       nullptr},
      {{"黑白", "单色", "monochrome", "grayscale", "greyscale",
        "black and white"},
       nullptr,
       monochrome},
      {{"暗色", "深色", "暗黑", "dark tone", "dark color", "dark colour"},
       dark,
       nullptr},
      {{"浅色", "明亮", "亮色", "light tone", "bright color", "bright colour"},
       light,
       nullptr},
      {{"暖色", "暖色调", "warm color", "warm colour", "warm tone"},
       warm,
       nullptr},
      {{"冷色", "冷色调", "cool color", "cool colour", "cool tone"},
       cool,
       nullptr},
  };
  return kStyles;
}

// A colour a query can name, with the sRGB value it stands for.
struct namedColor {
  std::vector<std::string_view> words;
  uint32_t rgb = 0;  // 0xrrggbb
  Lab lab;           // its OKLab value
};

const std::vector<namedColor>& namedTable() {
  static const std::vector<namedColor> kNamed = [] {
    std::vector<namedColor> out = {
        {{"红色", "大红", "red"}, 0xd9302c},
        {{"橙色", "橘色", "orange"}, 0xf08c00},
        {{"黄色", "yellow"}, 0xf5cf00},
        {{"绿色", "green"}, 0x2f9e44},
        {{"青色", "cyan", "teal"}, 0x15aabf},
        {{"蓝色", "blue"}, 0x1c6fd6},
        {{"紫色", "purple", "violet"}, 0x7048e8},
        {{"粉色", "粉红", "pink"}, 0xf783ac},
        {{"棕色", "咖啡色", "褐色", "brown"}, 0x8b5a2b},
        {{"黑色", "black"}, 0x111111},
        {{"白色", "white"}, 0xf6f6f6},
        {{"灰色", "gray", "grey"}, 0x888888},
        {{"金色", "gold", "golden"}, 0xd4a017},
        {{"米色", "beige"}, 0xe8dcc0},
        {{"藏青", "navy"}, 0x1f2a5a},
        {{"薄荷绿", "mint"}, 0x98e2c6},
        {{"酒红", "burgundy"}, 0x7a1f2b},
        {{"墨绿", "dark green"}, 0x1e4d2b},
        {{"天蓝", "sky blue"}, 0x7cc4f0},
    };
    for (namedColor& c : out) {
      c.lab = RGBToOKLab(static_cast<uint8_t>(c.rgb >> 16),
                         static_cast<uint8_t>(c.rgb >> 8),
                         static_cast<uint8_t>(c.rgb));
    }
    return out;
  }();
  return kNamed;
}

// Whether the word is in the text s, which is its words lower-cased, each
// between single spaces. A word starting with an ASCII character must stand
// whole, or with an "s" added, so that "reds" finds "red" and "redwood" or
// "bluish" find nothing; Chinese words have no spaces around them.
bool found(std::string_view s, std::string_view w) {
  if (w.empty()) return false;
  if (static_cast<unsigned char>(w.front()) >= 0x80) {
    return s.find(w) != std::string_view::npos;
  }
  std::string whole = " " + std::string(w) + " ";
  std::string plural = " " + std::string(w) + "s ";
  return s.find(whole) != std::string_view::npos ||
         s.find(plural) != std::string_view::npos;
}

// The sRGB transfer function undone: one channel (0 to 255) as linear light.
double linear(uint8_t channel) {
  double v = channel / 255.0;
  if (v <= 0.04045) return v / 12.92;
  return std::pow((v + 0.055) / 1.055, 2.4);
}

double distance(const Lab& x, const Lab& y) {
  double dl = x.L - y.L;
  double da = x.A - y.A;
  double db = x.B - y.B;
  return std::sqrt(dl * dl + da * da + db * db);
}

}  // namespace

double Lab::Chroma() const { return std::hypot(A, B); }

double Lab::Hue() const {
  double h = std::atan2(B, A) * 180 / std::numbers::pi;
  return h < 0 ? h + 360 : h;
}

Lab RGBToOKLab(uint8_t r, uint8_t g, uint8_t b) {
  double lr = linear(r);
  double lg = linear(g);
  double lb = linear(b);
  double l =
      std::cbrt(0.4122214708 * lr + 0.5363325363 * lg + 0.0514459929 * lb);
  double m =
      std::cbrt(0.2119034982 * lr + 0.6806995451 * lg + 0.1073969566 * lb);
  double s =
      std::cbrt(0.0883024619 * lr + 0.2817188376 * lg + 0.6299787005 * lb);
  return Lab{
      .L = 0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s,
      .A = 1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
      .B = 0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s,
  };
}

std::optional<ColorQuery> ParseColor(std::string_view text) {
  std::string s = " ";
  for (std::string_view word : core::Fields(text)) {
    s.append(lowerText(word)).push_back(' ');
  }
  ColorQuery q;
  for (const colorStyle& style : styleTable()) {
    for (std::string_view w : style.words) {
      if (!found(s, w)) continue;
      q.styles.push_back(&style);
      q.Words.emplace_back(w);
      break;
    }
  }
  for (const namedColor& c : namedTable()) {
    for (std::string_view w : c.words) {
      if (!found(s, w)) continue;
      q.named.push_back(c.lab);
      q.Words.emplace_back(w);
      break;
    }
  }
  if (q.Words.empty()) return std::nullopt;
  std::sort(q.Words.begin(), q.Words.end());
  return q;
}

double ColorQuery::Score(std::span<const Lab> palette) const {
  double a = 1;
  for (const colorStyle* style : styles) {
    if (style->whole != nullptr) a *= style->whole(palette);
  }
  if (a == 0) return 0;
  double total = 0;
  double counted = 0;
  for (const Lab& swatch : palette) {
    total += swatch.Ratio;
    bool qualifies =
        std::all_of(styles.begin(), styles.end(), [&](const colorStyle* style) {
          return style->match == nullptr || style->match(swatch);
        });
    if (qualifies && !named.empty()) {
      qualifies = std::any_of(named.begin(), named.end(), [&](const Lab& c) {
        return distance(swatch, c) <= kNear;
      });
    }
    if (!qualifies) continue;
    counted += !named.empty() && swatch.Accent
                   ? std::max(swatch.Ratio, kAccentShare)
                   : swatch.Ratio;
  }
  if (!(total > 0)) return 0;
  double score = a * std::min(counted / total, 1.0);
  // Ratios come from stored palettes: a negative or missing one must not
  // carry the score out of its range.
  if (!(score > 0)) return 0;
  return std::min(score, 1.0);
}

double morandi(std::span<const Lab> palette) {
  double muted = 0;
  double total = 0;
  std::vector<double> hues;
  for (const Lab& c : palette) {
    double chroma = c.Chroma();
    bool big = c.Ratio >= 0.05;
    // A strong colour, or a large dark area, is not morandi.
    if ((chroma > 0.09 && (big || c.Accent)) || (c.L < 0.4 && big)) return 0;
    if (chroma <= 0.09 && c.L >= 0.45) muted += c.Ratio;
    if (chroma >= 0.009 && c.Ratio >= 0.03) hues.push_back(c.Hue());
    total += c.Ratio;
  }
  if (total == 0 || hueSpread(hues) < 90) return 0;
  return muted / total;
}

double monochrome(std::span<const Lab> palette) {
  double total = 0;
  double grey = 0;
  double dark_share = 0;
  double min_l = 0;
  double max_l = 0;
  bool any_grey = false;
  for (const Lab& c : palette) {
    total += c.Ratio;
    if (c.Chroma() >= 0.03) continue;
    min_l = any_grey ? std::min(min_l, c.L) : c.L;
    max_l = any_grey ? std::max(max_l, c.L) : c.L;
    any_grey = true;
    grey += c.Ratio;
    if (c.L < 0.5) dark_share += c.Ratio;
  }
  // Black and white needs real contrast and a real share of dark.
  if (total == 0 || !any_grey || max_l - min_l < 0.4 ||
      dark_share / total < 0.15) {
    return 0;
  }
  return grey / total;
}

double hueSpread(std::span<const double> hues) {
  double spread = 0;
  for (size_t i = 0; i < hues.size(); ++i) {
    for (size_t j = i + 1; j < hues.size(); ++j) {
      double d = std::abs(hues[i] - hues[j]);
      spread = std::max(spread, std::min(d, 360 - d));
    }
  }
  return spread;
}

}  // namespace lumbra::search
