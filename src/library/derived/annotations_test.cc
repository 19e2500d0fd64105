#include "library/derived/annotations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "core/error.h"
#include "library/derived/annotations_internal.h"
#include "library/derived/highlights_fixture_test.h"
#include "library/model/schema.h"

namespace lumbra::library {
namespace {

using fixture::kCtx;
using fixture::ms;
namespace sqlitedb = store::sqlitedb;
using Ids = std::vector<std::string>;

constexpr char kA[] = "01HWXYZ000000000000000000A";
constexpr char kB[] = "01HWXYZ000000000000000000B";

Annotation rect(const std::string& text = "") {
  return Annotation{
      .Kind = "rect", .X = 10, .Y = 20, .W = 30, .H = 40, .Text = text};
}

Annotation timed(double t0, double t1, const std::string& text = "") {
  return Annotation{.Kind = "time", .T0 = t0, .T1 = t1, .Text = text};
}

Annotation point(double x, double y, const std::string& text = "") {
  return Annotation{.Kind = "point", .X = x, .Y = y, .Text = text};
}

TEST(AnnotationValidTest, ChecksByKind) {
  constexpr char kRect[] = "annotation: an empty rectangle: invalid request";
  constexpr char kTime[] = "annotation: a bad time: invalid request";
  constexpr char kPoint[] =
      "annotation: a point off the picture: invalid request";
  auto with = [](Annotation a, auto set) {
    set(a);
    return a;
  };
  struct Case {
    std::string name;
    Annotation a;
    std::string error;  // "" accepted
  };
  const Case kCases[] = {
      {"rect", rect(), ""},
      {"rect of width 0", with(rect(), [](Annotation& a) { a.W = 0; }), kRect},
      {"rect at X -1", with(rect(), [](Annotation& a) { a.X = -1; }), kRect},
      {"rect of NaN height",
       with(rect(), [](Annotation& a) { a.H = std::nan(""); }), kRect},
      {"rect with negative times",
       with(rect(),
            [](Annotation& a) {
              a.T0 = -5;
              a.T1 = -9;
            }),
       ""},
      {"an instant", timed(12.5, 12.5), ""},
      {"a stretch backwards", timed(13, 12), kTime},
      {"a negative start", timed(-1, 2), kTime},
      {"point at the corner", point(1, 0), ""},
      {"point past the edge", point(1.01, 0.5), kPoint},
      {"point below the top", point(0.5, -0.01), kPoint},
      {"point on a video picture",
       with(point(0.2, 0.2), [](Annotation& a) { a.T0 = a.T1 = 3; }), ""},
      {"point with T0 and T1 apart",
       with(point(0.2, 0.2), [](Annotation& a) { a.T1 = 1; }), kPoint},
      {"point on page -1",
       with(point(0.2, 0.2), [](Annotation& a) { a.Page = -1; }), kPoint},
      {"kind Rect", with(rect(), [](Annotation& a) { a.Kind = "Rect"; }),
       "annotation: kind \"Rect\": invalid request"},
      {"empty kind", with(rect(), [](Annotation& a) { a.Kind = ""; }),
       "annotation: kind \"\": invalid request"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto r = c.a.valid();
    if (c.error.empty()) {
      EXPECT_TRUE(r) << r.error().Message();
      continue;
    }
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), c.error);
    EXPECT_TRUE(core::Is(r.error(), core::ErrInvalidRequest));
  }
}

class AnnotationTest : public fixture::NotesTest {};

TEST_F(AnnotationTest, AddStoresRowKeywordRowAndItemJSON) {
  item(kA);
  takeEvents();
  auto added =
      AddAnnotation(*lib_, kCtx, kA, timed(1.5, 4, "  a quiet moment "));
  ASSERT_TRUE(added) << added.error().Message();
  EXPECT_EQ(added->Text, "a quiet moment");
  EXPECT_EQ(added->CreatedAt, ms(fixture::kNowMS));
  auto stored = Annotations(*lib_, kCtx, kA);
  ASSERT_TRUE(stored);
  ASSERT_EQ(stored->size(), 1u);
  EXPECT_EQ(stored->front(), *added);
  EXPECT_EQ(sidecar(kA).Annotations, *stored);
  EXPECT_EQ(hits("quiet moment"),
            std::vector<int64_t>{KeywordRowID(rid(kA), AnnotationSlot)});
  EXPECT_EQ(itemEvents(), std::vector<Ids>{{kA}});
}

TEST_F(AnnotationTest, RefusalsWriteNothing) {
  item(kA);
  takeEvents();
  auto off = AddAnnotation(*lib_, kCtx, kA, point(1.01, 0.5, "x"));
  ASSERT_FALSE(off);
  EXPECT_EQ(off.error().Message(),
            "annotation: a point off the picture: invalid request");
  // A missing item fails by the row's reference to it.
  auto missing = AddAnnotation(*lib_, kCtx, kB, rect("x"));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(core::Is(missing.error(), core::ErrInvalidRequest))
      << missing.error().Message();
  EXPECT_EQ(queryInt("SELECT count(*) FROM annotations"), 0);
  EXPECT_TRUE(itemEvents().empty());
}

TEST_F(AnnotationTest, EmptyTextsMakeNoKeywordRow) {
  item(kA);
  int64_t row = KeywordRowID(rid(kA), AnnotationSlot);
  auto blank = AddAnnotation(*lib_, kCtx, kA, rect("   "));
  ASSERT_TRUE(blank);
  EXPECT_EQ(blank->Text, "");
  auto rows = rowIDs();
  EXPECT_EQ(std::count(rows.begin(), rows.end(), row), 0);
  auto said = AddAnnotation(*lib_, kCtx, kA, rect("spoken"));
  ASSERT_TRUE(said);
  EXPECT_EQ(hits("spoken"), std::vector<int64_t>{row});
  ASSERT_TRUE(DeleteAnnotation(*lib_, kCtx, kA, said->ID));
  rows = rowIDs();
  EXPECT_EQ(std::count(rows.begin(), rows.end(), row), 0);
}

TEST_F(AnnotationTest, UpdateAndDeleteByItem) {
  item(kA);
  item(kB);
  auto a = AddAnnotation(*lib_, kCtx, kA, rect("old words"));
  ASSERT_TRUE(a);
  takeEvents();

  Annotation other = *a;
  other.Text = "taken";
  auto wrong = UpdateAnnotation(*lib_, kCtx, kB, other);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().Message(), "annotation " + a->ID + ": not found");
  // A repair's upsert naming another item leaves the row alone.
  auto st = annotationStmt(kB, other);
  exec(st.sql, st.args);
  EXPECT_EQ(Annotations(*lib_, kCtx, kA)->front().Text, "old words");

  now_ = ms(fixture::kNowMS + 7);
  Annotation changed = timed(2, 3, " new words ");
  changed.ID = a->ID;
  ASSERT_TRUE(UpdateAnnotation(*lib_, kCtx, kA, changed));
  Annotation got = Annotations(*lib_, kCtx, kA)->front();
  EXPECT_EQ(got.Kind, "time");
  EXPECT_EQ(got.Text, "new words");
  EXPECT_EQ(got.CreatedAt, ms(fixture::kNowMS));
  EXPECT_EQ(got.UpdatedAt, ms(fixture::kNowMS + 7));
  EXPECT_TRUE(hits("old words").empty());
  EXPECT_EQ(hits("new words").size(), 1u);

  // Deleting a missing id still writes item.json again and announces it.
  ASSERT_TRUE(DeleteAnnotation(*lib_, kCtx, kA, "01HWXYZ0000000000000MISSING"));
  EXPECT_EQ(Annotations(*lib_, kCtx, kA)->size(), 1u);
  EXPECT_EQ(itemEvents(), (std::vector<Ids>{{kA}, {kA}}));

  // An id that is no path element never reaches the item sidecars.
  auto bad = DeleteAnnotation(*lib_, kCtx, "../x", a->ID);
  ASSERT_FALSE(bad);
  EXPECT_TRUE(core::Is(bad.error(), core::ErrInvalidRequest))
      << bad.error().Message();
  EXPECT_TRUE(itemEvents().empty());
  EXPECT_EQ(queryInt("SELECT count(*) FROM unsynced_sidecars"), 0);
}

TEST_F(AnnotationTest, AFailingKeywordRewriteLeavesNoRow) {
  item(kA);
  takeEvents();
  exec("DROP TABLE items_fts");
  EXPECT_FALSE(AddAnnotation(*lib_, kCtx, kA, rect("words")));
  EXPECT_EQ(queryInt("SELECT count(*) FROM annotations"), 0);
  EXPECT_TRUE(itemEvents().empty());
}

TEST_F(AnnotationTest, CountsAndHit) {
  item(kA);
  item(kB);
  auto empty = AnnotationCounts(*lib_, kCtx, {});
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());

  ASSERT_TRUE(AddAnnotation(*lib_, kCtx, kA, rect("harbour crane")));
  now_ = ms(fixture::kNowMS + 1);
  ASSERT_TRUE(AddAnnotation(*lib_, kCtx, kA, rect("old lighthouse")));
  now_ = ms(fixture::kNowMS + 2);
  ASSERT_TRUE(AddAnnotation(*lib_, kCtx, kA, rect("lighthouse crane")));
  auto counts = AnnotationCounts(*lib_, kCtx, {kA, kB});
  ASSERT_TRUE(counts);
  EXPECT_EQ(*counts, (std::map<std::string, int64_t>{{kA, 3}}));

  struct Case {
    std::string search;
    std::string want;
  };
  const Case kCases[] = {
      {"lighthouse", "old lighthouse"},          // the one created first
      {"crane lighthouse", "lighthouse crane"},  // holds both
      {"ship", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.search);
    auto hit = AnnotationHit(*lib_, kCtx, kA, terms(c.search));
    EXPECT_EQ(hit ? hit->Text : "", c.want);
  }
}

}  // namespace
}  // namespace lumbra::library
