// Helpers of the tests of rule translation: rules written briefly, times
// from RFC 3339 text, and a library whose items a rule's SQL selects.
#ifndef LUMBRA_LIBRARY_CATALOGUE_RULE_SQL_FIXTURE_TEST_H_
#define LUMBRA_LIBRARY_CATALOGUE_RULE_SQL_FIXTURE_TEST_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "library/catalogue/rule_sql_internal.h"
#include "library/library_internal.h"
#include "library/sidecar/sidecar_fixture_test.h"
#include "rules/rule.h"
#include "store/sqlitedb/convert.h"

namespace lumbra::library::rulesql {

using fixture::kCtx;
using rules::Rule;
namespace sqlitedb = store::sqlitedb;
using Ids = std::vector<std::string>;

inline Rule cond(std::string prop, std::string op, std::vector<std::string> v = {}) {
  return Rule{.Prop = std::move(prop), .Op = std::move(op), .Value = std::move(v)};
}

inline Rule group(std::string match, std::vector<Rule> children, bool negate = false) {
  return Rule{.Match = std::move(match), .Not = negate,
              .Rules = std::move(children)};
}

inline Rule raw() { return Rule{.Raw = R"({"property":"unknown"})"}; }

inline core::Time at(const char* rfc3339) {
  auto t = core::ParseRFC3339(rfc3339);
  EXPECT_TRUE(t) << rfc3339;
  return t ? *t : core::Time{};
}

inline int64_t msAt(const char* rfc3339) { return core::UnixMilli(at(rfc3339)); }
class RuleSQLDBTest : public fixture::LibraryTest {
 protected:
  // The ids of the items the rule selects, in order.
  Ids matching(const Rule& rule) {
    auto st = ruleSQL(rule, now_);
    auto rows =
        internal::Reader(*lib_, kCtx)
            .Query(kCtx,
                   "SELECT id FROM items WHERE (" + st.sql + ") ORDER BY id",
                   st.args);
    EXPECT_TRUE(rows) << st.sql << ": " << rows.error().Message();
    Ids out;
    if (!rows) return out;
    for (const auto& r : rows->rows) out.push_back(sqlitedb::AsString(r[0]));
    return out;
  }

  // Inserts a plain item changed by fn.
  template <typename Fn>
  void add(const std::string& id, Fn fn) {
    Item it = plain(id);
    fn(it);
    insert(it);
  }
  void add(const std::string& id) {
    add(id, [](Item&) {});
  }

  struct Case {
    std::string name;
    Rule rule;
    Ids want;
  };
  void check(const std::vector<Case>& cases) {
    for (const auto& c : cases) EXPECT_EQ(matching(c.rule), c.want) << c.name;
  }
};

}  // namespace lumbra::library::rulesql

#endif  // LUMBRA_LIBRARY_CATALOGUE_RULE_SQL_FIXTURE_TEST_H_
