#include "rules/eagle.h"

#include <optional>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/format.h"
#include "core/json.h"
#include "core/strings.h"
#include "rules/eagle_cond.h"
#include "rules/rule_json.h"

namespace lumbra::rules {
namespace {

// One group of conditions as read; the conditions stay JSON until each is
// converted on its own, so that one that cannot be read stays raw.
struct EagleGroup {
  std::string Match;                 // "AND" or "OR"
  const core::Json* Boolean = nullptr;
  std::vector<const core::Json*> Rules;
};

// The document as read: its groups in order; other keys are ignored.
struct EagleDoc {
  std::vector<EagleGroup> Conditions;
};

core::Result<std::vector<const core::Json*>> ReadList(const core::Json& obj,
                                                      std::string_view key) {
  std::vector<const core::Json*> out;
  const core::Json* list = Member(obj, key);
  if (list == nullptr) return out;
  if (!list->is_array()) {
    return core::Fail(core::Sprintf("invalid JSON: member %q is %s, not a list",
                                    key, list->type_name()));
  }
  for (const core::Json& e : *list) out.push_back(&e);
  return out;
}

core::Result<EagleDoc> readEagleDoc(const core::Json& doc) {
  EagleDoc out;
  if (doc.is_null()) return out;
  if (!doc.is_object()) {
    return core::Fail(core::Sprintf("invalid JSON: the conditions document is %s, not an object",
                                    doc.type_name()));
  }
  auto conditions = ReadList(doc, "conditions");
  if (!conditions) return core::Fail(conditions.error());
  for (const core::Json* g : *conditions) {
    EagleGroup group;
    if (!g->is_null()) {
      if (!g->is_object()) {
        return core::Fail(core::Sprintf("invalid JSON: a condition group is %s, not an object",
                                        g->type_name()));
      }
      if (auto ok = ReadText(*g, "match", &group.Match); !ok) {
        return core::Fail(ok.error());
      }
      group.Boolean = Member(*g, "boolean");
      auto rules = ReadList(*g, "rules");
      if (!rules) return core::Fail(rules.error());
      group.Rules = std::move(*rules);
    }
    out.Conditions.push_back(std::move(group));
  }
  return out;
}

// false, or a text "FALSE" in any letter case, negates a group.
bool Negated(const core::Json* boolean) {
  if (boolean == nullptr) return false;
  if (boolean->is_boolean()) return !boolean->get<bool>();
  return boolean->is_string() &&
         core::EqualFoldASCII(boolean->get_ref<const std::string&>(), "FALSE");
}

}  // namespace

Decoded FromEagle(std::string_view data, const FolderResolver& resolve) {
  auto fail = [](const core::Error& err) {
    return Decoded{Rule{.Match = "all"},
                   core::Errorf("rules: Eagle conditions: %w", err)};
  };
  auto doc = ParseBounded(data);
  if (!doc) return fail(doc.error());
  auto read = readEagleDoc(*doc);
  if (!read) return fail(read.error());

  Rule top{.Match = "all"};
  for (const EagleGroup& g : read->Conditions) {
    Rule group{.Match = core::EqualFoldASCII(g.Match, "OR") ? "any" : "all",
               .Not = Negated(g.Boolean)};
    for (const core::Json* cond : g.Rules) {
      group.Rules.push_back(eagleCond(*cond, resolve));
    }
    top.Rules.push_back(std::move(group));
  }
  if (top.Rules.size() == 1 && !top.Rules[0].Not) {
    return {std::move(top.Rules[0]), std::nullopt};
  }
  return {std::move(top), std::nullopt};
}

std::string RawText(const Rule& rule) {
  auto cond = ParseBounded(rule.Raw);
  if (!cond) return rule.Raw;
  auto r = readEagleRule(*cond);
  if (!r || r->Property.empty()) return rule.Raw;
  std::string operands;
  std::vector<std::string> values = strs(r->Value);
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) operands += ", ";
    operands += values[i];
  }
  return std::string(core::TrimSpace(
      core::Sprintf("%s %s %s", r->Property, r->Method, operands)));
}

}  // namespace lumbra::rules
