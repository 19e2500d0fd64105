#include "store/sqlitedb/args.h"

#include <gtest/gtest.h>

#include <chrono>

#include "store/sqlitedb/convert.h"

namespace lumbra::store::sqlitedb {
namespace {

TEST(ArgsTest, MSDropsTheFractionTowardThePast) {
  using namespace std::chrono;
  struct Case {
    core::Time in;
    Value want;
  };
  const Case kCases[] = {
      {core::Time{}, Value()},
      {core::Time(milliseconds(1700000000123)), int64_t{1700000000123}},
      {core::Time(microseconds(1700000000123999)), int64_t{1700000000123}},
      {core::Time(microseconds(-1)), int64_t{-1}},
      {core::Time(microseconds(-1500)), int64_t{-2}},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(MS(c.in), c.want) << c.in.time_since_epoch().count();
  }
  // Whole milliseconds come back unchanged.
  core::Time t(milliseconds(1234567890));
  EXPECT_EQ(FromMS(MS(t)), t);
}

TEST(ArgsTest, Nullable) {
  EXPECT_EQ(Nullable(""), Value());
  EXPECT_EQ(Nullable("x"), Value("x"));
  EXPECT_EQ(Nullable(" "), Value(" "));
}

TEST(ArgsTest, Page) {
  struct Case {
    int64_t limit, offset;
    std::string want_sql;
    Args want_args;
  };
  const std::string q = "SELECT id FROM t WHERE k = ?";
  const Case kCases[] = {
      {0, 0, q, {"k"}},
      {-5, -1, q, {"k"}},
      {10, 0, q + " LIMIT ? OFFSET ?", {"k", 10, 0}},
      {10, 30, q + " LIMIT ? OFFSET ?", {"k", 10, 30}},
      {0, 20, q + " LIMIT ? OFFSET ?", {"k", -1, 20}},
      {-3, 20, q + " LIMIT ? OFFSET ?", {"k", -1, 20}},
      {5, -7, q + " LIMIT ? OFFSET ?", {"k", 5, 0}},
  };
  for (const auto& c : kCases) {
    Statement got = Page(q, {"k"}, c.limit, c.offset);
    EXPECT_EQ(got.sql, c.want_sql) << c.limit << " " << c.offset;
    EXPECT_EQ(got.args, c.want_args) << c.limit << " " << c.offset;
  }
}

TEST(ArgsTest, ValidID) {
  struct Case {
    std::string id;
    bool ok;
  };
  const Case kCases[] = {
      {"01HZX3K7W9", true},
      {"a.b", true},
      {"..a", true},
      {"a..", true},
      {"", false},
      {".", false},
      {"..", false},
      {"a/b", false},
      {"/", false},
      {"a\\b", false},
      {std::string("a\0b", 3), false},
  };
  for (const auto& c : kCases) {
    auto r = ValidID(c.id);
    EXPECT_EQ(r.has_value(), c.ok) << c.id;
    if (!r) {
      EXPECT_TRUE(core::Is(r.error(), core::ErrInvalidRequest)) << c.id;
    }
  }
  EXPECT_EQ(ValidID("").error().Message(), "id \"\": invalid request");
  EXPECT_EQ(ValidID("..").error().Message(), "id \"..\": invalid request");
  EXPECT_EQ(ValidID("a/b").error().Message(), "id \"a/b\": invalid request");
}

}  // namespace
}  // namespace lumbra::store::sqlitedb
