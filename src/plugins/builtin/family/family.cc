#include "plugins/builtin/family/family.h"

#include <cctype>
#include <map>

#include "core/format.h"
#include "core/strings.h"
#include "i18n/i18n.h"
#include "imaging/imaging.h"
#include "plugins/api/env.h"

namespace lumbra::plugins::builtin::family {

namespace {

// The side a picture without a stored palette is decoded at.
constexpr int kPaletteSide = 256;

bool Alnum(unsigned char c) { return std::isalnum(c) != 0 && c < 128; }

std::string Hex2(unsigned char c) { return core::Sprintf("%%%02X", c); }

// A query value as a form writes it: space as "+", unreserved bytes kept.
std::string FormEscape(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (Alnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += Hex2(c);
    }
  }
  return out;
}

}  // namespace

std::string SubtelloURL(const std::vector<std::string>& paths,
                        std::string_view flow) {
  // Keys in sorted order: "flow" before "path".
  std::string query;
  auto add = [&](std::string_view key, std::string_view value) {
    if (!query.empty()) query += '&';
    query += std::string(key) + "=" + FormEscape(value);
  };
  if (!flow.empty() && flow != "subtitles") add("flow", flow);
  for (const auto& p : paths) add("path", p);
  return "subtello://import?" + query;
}

std::string GlimtEsc(std::string_view text) {
  static constexpr std::string_view kKept = "-._~!$&'()*+;=:@";
  std::string out;
  for (unsigned char c : text) {
    if (Alnum(c) ||
        kKept.find(static_cast<char>(c)) != std::string_view::npos) {
      out += static_cast<char>(c);
    } else {
      out += Hex2(c);
    }
  }
  return out;
}

std::string GlimtURL(std::string_view name,
                     const std::vector<library::PaletteColor>& colors) {
  std::string out = "glimt://palette/hex/" + GlimtEsc(name) + "/";
  for (size_t i = 0; i < colors.size(); ++i) {
    const auto& c = colors[i];
    if (i > 0) out += ',';
    out += GlimtEsc(core::Sprintf("%s %d", name, i + 1)) + "-" +
           GlimtEsc(core::Sprintf("#%02X%02X%02X", c.R, c.G, c.B));
  }
  return out;
}

api::Manifest Subtello::Manifest() const {
  api::Manifest m;
  m.ID = "lumbra.send-subtello";
  m.Version = "1.0.0";
  m.Kind = "action";
  m.Name = api::Localized("Make Subtitles in Subtello", "发给 Subtello 做字幕");
  m.Description = api::Localized(
      "Opens the videos in Subtello to make subtitles (or bilingual ones).",
      "在 Subtello 中打开视频做字幕（或双语字幕）。");
  m.Icon = "text-square";
  m.Hue = "#5a5ff0";
  m.Accepts = {
      .Kinds = {"video", "audio"}, .Multi = true, .Combine = true, .Min = 1};
  m.Params = {
      {.ID = "flow",
       .Type = "select",
       .Label = api::Localized("Make", "制作"),
       .Options = {{"subtitles", api::Localized("Subtitles", "字幕")},
                   {"bilingual",
                    api::Localized("Bilingual subtitles (English → Chinese)",
                                   "双语字幕（英 → 中）")}},
       .Default = std::string("subtitles")}};
  m.Output = "none";
  m.Permissions = {"items.read", "family.open"};
  m.Requires.App = "subtello";
  return m;
}

core::Result<api::Result> Subtello::Run(const core::Context&,
                                        const api::Run& run) const {
  std::vector<std::string> paths;
  for (const auto& in : run.Items) paths.push_back(in.Path);
  if (auto r = run.Env->Open(SubtelloURL(paths, run.Params.Str("flow"))); !r) {
    return core::Fail(r.error());
  }
  api::Result result;
  auto n = static_cast<int64_t>(paths.size());
  result.Message =
      i18n::N(n, "Sent %d file to Subtello", "Sent %d files to Subtello", n);
  return result;
}

api::Manifest Glimt::Manifest() const {
  api::Manifest m;
  m.ID = "lumbra.palette-glimt";
  m.Version = "1.0.0";
  m.Kind = "action";
  m.Name = api::Localized("Save the Palette to Glimt", "调色板存进 Glimt");
  m.Description =
      api::Localized("Saves a picture's main colours as a palette in Glimt.",
                     "把图片的主色存成 Glimt 里的调色板。");
  m.Icon = "pallete-2";
  m.Hue = "#f2603e";
  m.Accepts.Kinds = {"image"};
  m.Output = "none";
  m.Permissions = {"items.read", "family.open"};
  m.Requires.App = "glimt";
  return m;
}

core::Result<api::Result> Glimt::Run(const core::Context& ctx,
                                     const api::Run& run) const {
  auto input = api::PreviewInput(run);
  if (!input) return core::Fail(input.error());
  auto colors = run.Env->Palette(ctx, input->Item.ID);
  if (!colors) return core::Fail(colors.error());
  if (colors->empty()) {
    auto picture = imaging::Decode(input->Path, kPaletteSide);
    if (!picture) return core::Fail(picture.error());
    if (PaletteOf) *colors = PaletteOf(*picture);
  }
  if (colors->empty()) {
    return core::Fail(i18n::T("No colours found in %s", input->Item.Name));
  }
  if (auto r = run.Env->Open(GlimtURL(input->Item.Name, *colors)); !r) {
    return core::Fail(r.error());
  }
  api::Result result;
  auto n = static_cast<int64_t>(colors->size());
  result.Message =
      i18n::N(n, "Sent %d colour to Glimt", "Sent %d colours to Glimt", n);
  return result;
}

}  // namespace lumbra::plugins::builtin::family
