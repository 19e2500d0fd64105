#include "library/ingest/archive.h"

#include <gtest/gtest.h>

#include "core/id.h"
#include "library/ingest/ingest_testing_test.h"
#include "library/library_internal.h"

namespace lumbra::library {
namespace {

namespace sqlitedb = store::sqlitedb;

class ArchivedInTest : public libtest::IngestTest {};

TEST_F(ArchivedInTest, FindsTheArchivedAmongManyIds) {
  std::vector<std::string> items;
  for (int i = 0; i < 3; ++i) {
    items.push_back(
        MustIn(Source("f" + std::to_string(i) + ".txt", std::to_string(i)))
            .Item.ID);
  }
  auto exec = [&](const std::string& sql, const std::string& id) {
    ASSERT_TRUE(internal::Writer(L()).Exec(libtest::kIngestCtx, sql,
                                           {sqlitedb::Value(id)}));
  };
  exec("UPDATE items SET archived_at = 5 WHERE id = ?", items[0]);
  // Archived and in the Trash: still archived.
  exec("UPDATE items SET archived_at = 5, deleted_at = 6 WHERE id = ?",
       items[2]);

  // 1,200 ids: three pieces, the archived items in the first and the last.
  std::vector<std::string> ids = {items[0]};
  while (ids.size() < 1199) ids.push_back(core::NewID());
  ids.push_back(items[2]);
  ids.insert(ids.begin() + 600, items[1]);
  auto got = ArchivedIn(L(), libtest::kIngestCtx, ids);
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(*got, (std::set<std::string>{items[0], items[2]}));

  auto none = ArchivedIn(L(), libtest::kIngestCtx, {});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

}  // namespace
}  // namespace lumbra::library
