#include "rules/rule.h"

#include <algorithm>
#include <array>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/format.h"
#include "core/json.h"
#include "core/strings.h"
#include "rules/eagle.h"
#include "rules/rule_json.h"

namespace lumbra::rules {

const core::Error ErrInvalidRule = core::Error::Sentinel("rules: invalid rule");

namespace {

using Ops = std::span<const std::string_view>;

constexpr std::string_view kTextOps[] = {"contains", "not_contains", "starts",
                                         "ends",     "is",           "is_not",
                                         "empty",    "not_empty"};
constexpr std::string_view kSetOps[] = {"any",      "all",   "none",
                                        "contains", "empty", "not_empty"};
constexpr std::string_view kChoiceOps[] = {"is", "is_not"};
constexpr std::string_view kColorOps[] = {"similar"};
constexpr std::string_view kNumberOps[] = {"gt", "lt", "is", "between"};
constexpr std::string_view kDateOps[] = {"within", "after", "before", "between"};
constexpr std::string_view kDerivedTextOps[] = {"contains", "not_contains",
                                                "empty", "not_empty"};

const Property kProperties[] = {
    {"name", ValueKind::kText, Ops(kTextOps)},
    {"tag", ValueKind::kSet, Ops(kSetOps)},
    {"folder", ValueKind::kSet, Ops(kSetOps)},
    {"kind", ValueKind::kChoice, Ops(kChoiceOps)},
    {"ext", ValueKind::kChoice, Ops(kChoiceOps)},
    {"color", ValueKind::kColor, Ops(kColorOps)},
    {"shape", ValueKind::kChoice, Ops(kChoiceOps)},
    {"width", ValueKind::kNumber, Ops(kNumberOps)},
    {"height", ValueKind::kNumber, Ops(kNumberOps)},
    {"size", ValueKind::kNumber, Ops(kNumberOps)},
    {"duration", ValueKind::kNumber, Ops(kNumberOps)},
    {"added", ValueKind::kDate, Ops(kDateOps)},
    {"modified", ValueKind::kDate, Ops(kDateOps)},
    {"rating", ValueKind::kNumber, Ops(kNumberOps)},
    {"source", ValueKind::kText, Ops(kTextOps)},
    {"note", ValueKind::kText, Ops(kTextOps)},
    {"text", ValueKind::kText, Ops(kDerivedTextOps)},
    {"speech", ValueKind::kChoice, Ops(kChoiceOps)},
};
static_assert(std::size(kProperties) == 18);

Rule AllGroup() { return Rule{.Match = "all"}; }

// ---- the stored form ----

core::Json ToJSON(const Rule& r) {
  core::Json obj = core::Json::object();
  core::PutOmitEmpty(obj, "match", r.Match);
  core::PutOmitEmpty(obj, "not", r.Not);
  if (!r.Rules.empty()) {
    core::Json children = core::Json::array();
    for (const Rule& c : r.Rules) children.push_back(ToJSON(c));
    obj["rules"] = std::move(children);
  }
  core::PutOmitEmpty(obj, "prop", r.Prop);
  core::PutOmitEmpty(obj, "op", r.Op);
  if (!r.Value.empty()) obj["value"] = r.Value;
  if (!r.Raw.empty()) {
    // Raw holds JSON text and goes out as that value. Text that is no JSON
    // (set by a caller by hand) is kept as a JSON string rather than
    // spoiling the whole document.
    auto raw = ParseBounded(r.Raw);
    obj["raw"] = raw ? std::move(*raw) : core::Json(r.Raw);
  }
  return obj;
}

core::Result<Rule> FromJSON(const core::Json& v);

core::Result<void> ReadRules(const core::Json& obj, std::vector<Rule>* out) {
  const core::Json* list = Member(obj, "rules");
  if (list == nullptr) return {};
  if (!list->is_array()) {
    return core::Fail(core::Sprintf("invalid JSON: member \"rules\" is %s, not a list",
                                    list->type_name()));
  }
  for (const core::Json& e : *list) {
    auto child = FromJSON(e);
    if (!child) return core::Fail(child.error());
    out->push_back(std::move(*child));
  }
  return {};
}

core::Result<void> ReadValues(const core::Json& obj,
                              std::vector<std::string>* out) {
  const core::Json* list = Member(obj, "value");
  if (list == nullptr) return {};
  if (!list->is_array()) {
    return core::Fail(core::Sprintf("invalid JSON: member \"value\" is %s, not a list",
                                    list->type_name()));
  }
  for (const core::Json& e : *list) {
    if (!e.is_string()) {
      return core::Fail(core::Sprintf(
          "invalid JSON: member \"value\" holds %s, not a text", e.type_name()));
    }
    out->push_back(e.get<std::string>());
  }
  return {};
}

core::Result<Rule> FromJSON(const core::Json& v) {
  Rule r;
  if (v.is_null()) return r;
  if (!v.is_object()) {
    return core::Fail(core::Sprintf("invalid JSON: a rule is %s, not an object",
                                    v.type_name()));
  }
  if (auto ok = ReadText(v, "match", &r.Match); !ok) return core::Fail(ok.error());
  if (const core::Json* n = Member(v, "not")) {
    if (!n->is_boolean()) {
      return core::Fail(core::Sprintf(
          "invalid JSON: member \"not\" is %s, not a boolean", n->type_name()));
    }
    r.Not = n->get<bool>();
  }
  if (auto ok = ReadRules(v, &r.Rules); !ok) return core::Fail(ok.error());
  if (auto ok = ReadText(v, "prop", &r.Prop); !ok) return core::Fail(ok.error());
  if (auto ok = ReadText(v, "op", &r.Op); !ok) return core::Fail(ok.error());
  if (auto ok = ReadValues(v, &r.Value); !ok) return core::Fail(ok.error());
  if (const core::Json* raw = Member(v, "raw")) r.Raw = CompactJSON(*raw);
  return r;
}

// Reads the stored form into a Doc. A document that is null reads as the
// empty Doc, as an empty object does.
core::Result<Doc> ReadDoc(std::string_view data) {
  auto json = ParseBounded(data);
  if (!json) return core::Fail(json.error());
  Doc doc;
  if (json->is_null()) return doc;
  if (!json->is_object()) {
    return core::Fail(core::Sprintf(
        "invalid JSON: a rules document is %s, not an object", json->type_name()));
  }
  if (const core::Json* rule = Member(*json, "rule")) {
    auto r = FromJSON(*rule);
    if (!r) return core::Fail(r.error());
    doc.Rule = std::move(*r);
  }
  if (const core::Json* eagle = Member(*json, "eagle")) {
    doc.Eagle = CompactJSON(*eagle);
  }
  return doc;
}

}  // namespace

std::span<const Property> Properties() { return kProperties; }

const Property* FindProperty(std::string_view name) {
  for (const Property& p : kProperties) {
    if (p.Name == name) return &p;
  }
  return nullptr;
}

int OperandsNeeded(std::string_view op) {
  if (op == "empty" || op == "not_empty") return 0;
  if (op == "between") return 2;
  return 1;
}

bool Rule::Empty() const {
  if (IsGroup()) {
    return std::all_of(Rules.begin(), Rules.end(),
                       [](const Rule& c) { return c.Empty(); });
  }
  return IsRaw() || Prop.empty();
}

int Rule::RawCount() const {
  if (!IsGroup()) return IsRaw() ? 1 : 0;
  int n = 0;
  for (const Rule& c : Rules) n += c.RawCount();
  return n;
}

core::Result<void> Rule::Check() const {
  if (IsGroup()) {
    if (Match != "all" && Match != "any") {
      return core::Fail(core::Errorf("%w: match %q", ErrInvalidRule, Match));
    }
    for (const Rule& c : Rules) {
      if (auto ok = c.Check(); !ok) return ok;
    }
    return {};
  }
  if (IsRaw()) return {};
  const Property* p = FindProperty(Prop);
  if (p == nullptr) {
    return core::Fail(core::Errorf("%w: property %q", ErrInvalidRule, Prop));
  }
  if (std::find(p->Ops.begin(), p->Ops.end(), Op) == p->Ops.end()) {
    return core::Fail(core::Errorf("%w: %s %q", ErrInvalidRule, Prop, Op));
  }
  int need = OperandsNeeded(Op);
  if (static_cast<int>(Value.size()) < need) {
    return core::Fail(core::Errorf("%w: %s %s needs %d values", ErrInvalidRule,
                                   Prop, Op, need));
  }
  return {};
}

bool Rule::operator==(const Rule& o) const {
  return Match == o.Match && Not == o.Not && Rules == o.Rules &&
         Prop == o.Prop && Op == o.Op && Value == o.Value && Raw == o.Raw;
}

std::string Encode(const Rule& rule) {
  // A Doc holding the rule: its only member is "rule".
  core::Json doc = core::Json::object();
  doc["rule"] = ToJSON(rule);
  return core::EncodeJSON(doc);
}

Decoded Decode(std::string_view data, const FolderResolver& resolve) {
  if (core::TrimSpace(data).empty()) return {AllGroup(), std::nullopt};
  auto doc = ReadDoc(data);
  if (!doc) return {AllGroup(), doc.error()};
  if (doc->Rule) {
    if (doc->Rule->IsGroup()) return {std::move(*doc->Rule), std::nullopt};
    Rule top = AllGroup();
    top.Rules.push_back(std::move(*doc->Rule));
    return {std::move(top), std::nullopt};
  }
  if (!doc->Eagle.empty()) return FromEagle(doc->Eagle, resolve);
  return {AllGroup(), std::nullopt};
}

}  // namespace lumbra::rules
