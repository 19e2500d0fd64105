// The library fixture of the AI bookkeeping and review tests, with the reads
// they check results by.
#ifndef LUMBRA_LIBRARY_DERIVED_REVIEW_FIXTURE_TEST_H_
#define LUMBRA_LIBRARY_DERIVED_REVIEW_FIXTURE_TEST_H_

#include <string>
#include <vector>

#include "library/library_internal.h"
#include "library/sidecar/sidecar_fixture_test.h"
#include "store/sqlitedb/conn.h"
#include "store/sqlitedb/convert.h"

namespace lumbra::library::fixture {

class DerivedTest : public LibraryTest {
 protected:
  // The first column of the first row as text; "<none>" without a row.
  std::string text(const std::string& sql,
                   const store::sqlitedb::Args& args = {}) {
    auto rows = internal::Writer(*lib_).Query(kCtx, sql, args);
    EXPECT_TRUE(rows) << sql;
    if (!rows || rows->rows.empty()) return "<none>";
    return store::sqlitedb::AsString(rows->rows[0][0]);
  }

  // Each content event since the last call as "<What>[+made] <ids>".
  std::vector<std::string> eventBriefs() {
    std::vector<std::string> out;
    for (const auto& ev : takeEvents()) {
      std::string s = ev.What;
      if (ev.Made) s += "+made";
      for (const auto& id : ev.IDs) s += " " + id;
      out.push_back(s);
    }
    return out;
  }
};

}  // namespace lumbra::library::fixture

#endif  // LUMBRA_LIBRARY_DERIVED_REVIEW_FIXTURE_TEST_H_
