// A library for the tests of an item's notes (highlights, annotations,
// chapters): the sidecar fixture's library with items, their keyword rows,
// their item.json and search terms at hand.
#ifndef LUMBRA_LIBRARY_DERIVED_HIGHLIGHTS_FIXTURE_TEST_H_
#define LUMBRA_LIBRARY_DERIVED_HIGHLIGHTS_FIXTURE_TEST_H_

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/timeutil.h"
#include "library/library_internal.h"
#include "library/model/schema.h"
#include "library/sidecar/sidecar.h"
#include "library/sidecar/sidecar_fixture_test.h"
#include "search/parse.h"
#include "search/text.h"
#include "store/sqlitedb/conn.h"
#include "store/sqlitedb/convert.h"

namespace lumbra::library::fixture {

class NotesTest : public LibraryTest {
 protected:
  // Inserts a plain item and returns its id.
  std::string item(const std::string& id) {
    insert(plain(id));
    return id;
  }

  int64_t rid(const std::string& id) {
    return queryInt("SELECT rid FROM items WHERE id = ?",
                    {store::sqlitedb::Value(id)});
  }

  // The keyword row ids that the index holds, whatever their text, in order.
  std::vector<int64_t> rowIDs() {
    return ints("SELECT id FROM items_fts_docsize ORDER BY id");
  }

  // The keyword row ids a phrase of the text (in the index's form) finds.
  std::vector<int64_t> hits(const std::string& text) {
    return ints(
        "SELECT rowid FROM items_fts WHERE items_fts MATCH ? ORDER BY rowid",
        {store::sqlitedb::Value("\"" + search::SegmentBigrams(text) + "\"")});
  }

  // The first column of every row of a query, as integers.
  std::vector<int64_t> ints(const std::string& sql,
                            const store::sqlitedb::Args& args = {}) {
    std::vector<int64_t> out;
    auto rows = internal::Writer(*lib_).Query(kCtx, sql, args);
    EXPECT_TRUE(rows) << sql << ": " << rows.error().Message();
    if (rows) {
      for (const auto& r : rows->rows) {
        out.push_back(store::sqlitedb::AsInt(r[0]));
      }
    }
    return out;
  }

  // The item's item.json as written.
  Sidecar sidecar(const std::string& id) {
    auto s = ReadSidecar(itemFile(id));
    EXPECT_TRUE(s) << s.error().Message();
    return s ? *s : Sidecar{};
  }

  // The ids of the "items" events published since the last call.
  std::vector<std::vector<std::string>> itemEvents() {
    std::vector<std::vector<std::string>> out;
    for (const auto& ev : takeEvents()) {
      if (ev.What == "items") out.push_back(ev.IDs);
    }
    return out;
  }

  // The search terms of a text.
  static std::vector<search::Term> terms(const std::string& text) {
    return search::Parse(text, core::Time{}, "").Terms;
  }
};

}  // namespace lumbra::library::fixture

#endif  // LUMBRA_LIBRARY_DERIVED_HIGHLIGHTS_FIXTURE_TEST_H_
