#include "boards/props.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/json.h"

namespace lumbra::boards {
namespace {

using core::Json;

void TakeText(const Json& obj, std::string_view key, std::string& out) {
  const Json* j = core::FindKey(obj, key);
  if (j != nullptr && j->is_string()) out = j->get<std::string>();
}

bool NumberOf(const Json& j, double& out) {
  if (!j.is_number()) return false;
  double v = j.get<double>();
  if (!std::isfinite(v)) return false;
  out = v;
  return true;
}

void TakeNumber(const Json& obj, std::string_view key, double& out) {
  const Json* j = core::FindKey(obj, key);
  if (j != nullptr) NumberOf(*j, out);
}

void TakeEnd(const Json& obj, std::string_view key, std::optional<End>& out) {
  const Json* j = core::FindKey(obj, key);
  if (j == nullptr || !j->is_object()) return;
  End end;
  TakeText(*j, "node", end.Node);
  TakeText(*j, "side", end.Side);
  out = std::move(end);
}

void PutText(Json& obj, const char* key, const std::string& v) {
  if (!v.empty()) obj[key] = v;
}

void PutNumber(Json& obj, const char* key, double v) {
  if (v != 0 && std::isfinite(v)) obj[key] = v;
}

void PutEnd(Json& obj, const char* key, const std::optional<End>& end) {
  if (!end) return;
  Json e = Json::object();
  e["node"] = end->Node;
  if (!end->Side.empty()) e["side"] = end->Side;
  obj[key] = std::move(e);
}

}  // namespace

Props ParseProps(std::string_view text) {
  Props p;
  if (text.empty()) return p;
  auto parsed = core::ParseJSON(text);
  if (!parsed || !parsed->is_object()) return p;
  const Json& obj = *parsed;
  TakeText(obj, "name", p.Name);
  TakeText(obj, "color", p.Color);
  TakeText(obj, "fill", p.Fill);
  TakeNumber(obj, "width", p.Width);
  TakeNumber(obj, "opacity", p.Opacity);
  TakeText(obj, "tool", p.Tool);
  TakeText(obj, "pts", p.Pts);
  TakeNumber(obj, "bw", p.BW);
  TakeNumber(obj, "bh", p.BH);
  TakeText(obj, "text", p.Text);
  TakeNumber(obj, "size", p.Size);
  TakeText(obj, "shape", p.Shape);
  TakeNumber(obj, "radius", p.Radius);
  if (const Json* ends = core::FindKey(obj, "ends"); ends != nullptr && ends->is_array()) {
    // Like a fixed array: missing numbers are 0, numbers past the fourth
    // are passed over.
    for (size_t i = 0; i < std::min<size_t>(ends->size(), 4); ++i) {
      NumberOf((*ends)[i], p.Ends[i]);
    }
  }
  TakeText(obj, "arrow", p.Arrow);
  if (const Json* dash = core::FindKey(obj, "dash"); dash != nullptr && dash->is_boolean()) {
    p.Dash = dash->get<bool>();
  }
  TakeEnd(obj, "from", p.From);
  TakeEnd(obj, "to", p.To);
  TakeNumber(obj, "seq", p.Seq);
  TakeText(obj, "icon", p.Icon);
  TakeText(obj, "emoji", p.Emoji);
  TakeText(obj, "arrangeLabel", p.ArrangeLabel);
  return p;
}

Props PropsOf(const library::BoardNode& node) { return ParseProps(node.Props); }

std::string Props::Raw() const {
  Json obj = Json::object();
  PutText(obj, "name", Name);
  PutText(obj, "color", Color);
  PutText(obj, "fill", Fill);
  PutNumber(obj, "width", Width);
  PutNumber(obj, "opacity", Opacity);
  PutText(obj, "tool", Tool);
  PutText(obj, "pts", Pts);
  PutNumber(obj, "bw", BW);
  PutNumber(obj, "bh", BH);
  PutText(obj, "text", Text);
  PutNumber(obj, "size", Size);
  PutText(obj, "shape", Shape);
  PutNumber(obj, "radius", Radius);
  if (std::any_of(Ends.begin(), Ends.end(), [](double v) { return v != 0; })) {
    Json ends = Json::array();
    for (double v : Ends) ends.push_back(std::isfinite(v) ? v : 0.0);
    obj["ends"] = std::move(ends);
  }
  PutText(obj, "arrow", Arrow);
  if (Dash) obj["dash"] = true;
  PutEnd(obj, "from", From);
  PutEnd(obj, "to", To);
  PutNumber(obj, "seq", Seq);
  PutText(obj, "icon", Icon);
  PutText(obj, "emoji", Emoji);
  PutText(obj, "arrangeLabel", ArrangeLabel);
  if (obj.empty()) return "";
  return core::EncodeJSON(obj);
}

double Props::Alpha() const {
  if (Opacity > 0 && Opacity <= 1) return Opacity;
  return 1;
}

Props Props::Scaled(std::string_view kind, double sx, double sy) const {
  Props p = *this;
  double f = std::min(sx, sy);
  if (!(f > 0)) return p;
  if (kind == library::kNodeLine || kind == library::kNodeShape) {
    p.Width *= f;
    p.Radius *= f;
  } else if (kind == library::kNodeText) {
    p.Size *= f;
  }
  return p;
}

}  // namespace lumbra::boards
