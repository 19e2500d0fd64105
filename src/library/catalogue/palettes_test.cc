#include "library/catalogue/palettes.h"
#include "library/catalogue/palettes_internal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json.h"
#include "library/library_internal.h"
#include "library/model/lists.h"
#include "library/model/lists_internal.h"
#include "library/sidecar/sidecar_fixture_test.h"
#include "store/sqlitedb/convert.h"

namespace lumbra::library {
namespace {

using fixture::kCtx;
namespace sqlitedb = store::sqlitedb;

PaletteColor rgb(uint8_t r, uint8_t g, uint8_t b, double ratio = 0,
                 bool accent = false) {
  return PaletteColor{r, g, b, ratio, accent};
}

TEST(PaletteTest, OKLabOfKnownColours) {
  // Reference values of the OKLab transform for the sRGB primaries, white
  // and black.
  struct Case {
    PaletteColor color;
    Lab want;
  };
  const Case kCases[] = {
      {rgb(255, 0, 0), {0.6279553606, 0.2248630611, 0.1258462985}},
      {rgb(0, 255, 0), {0.8664396115, -0.2338875742, 0.1794984799}},
      {rgb(0, 0, 255), {0.4520137184, -0.0324569842, -0.3115281477}},
      {rgb(255, 255, 255), {1, 0, 0}},
      {rgb(0, 0, 0), {0, 0, 0}},
  };
  for (const auto& c : kCases) {
    Lab got = c.color.OKLab();
    SCOPED_TRACE(c.color.Hex());
    EXPECT_NEAR(got.L, c.want.L, 1e-6);
    EXPECT_NEAR(got.A, c.want.A, 1e-6);
    EXPECT_NEAR(got.B, c.want.B, 1e-6);
  }
}

TEST(PaletteTest, OKLabOfGreysFollowsTheTransferFunction) {
  // A grey has a = b = 0 and L the cube root of its linear light: 10/255
  // lies below the 0.04045 knee (linear part), 11/255 above it (power part).
  // The published matrices hold these to about 4e-8.
  struct Case {
    uint8_t v;
    double linear;
  };
  const Case kCases[] = {
      {1, 1 / 255.0 / 12.92},
      {10, 10 / 255.0 / 12.92},
      {11, std::pow((11 / 255.0 + 0.055) / 1.055, 2.4)},
      {128, std::pow((128 / 255.0 + 0.055) / 1.055, 2.4)},
  };
  for (const auto& c : kCases) {
    Lab got = rgb(c.v, c.v, c.v).OKLab();
    EXPECT_NEAR(got.L, std::cbrt(c.linear), 1e-7) << int(c.v);
    EXPECT_NEAR(got.A, 0, 1e-7) << int(c.v);
    EXPECT_NEAR(got.B, 0, 1e-7) << int(c.v);
  }
}

TEST(PaletteTest, HexAndJSON) {
  EXPECT_EQ(rgb(255, 0, 128).Hex(), "#ff0080");
  EXPECT_EQ(rgb(1, 2, 171).Hex(), "#0102ab");
  EXPECT_EQ(rgb(0, 0, 0).Hex(), "#000000");

  core::Json plain = rgb(255, 0, 128, 0.25);
  EXPECT_EQ(core::EncodeJSON(plain), R"({"R":255,"G":0,"B":128,"Ratio":0.25})");
  core::Json accent = rgb(1, 2, 3, 0.5, true);
  EXPECT_EQ(core::EncodeJSON(accent),
            R"({"R":1,"G":2,"B":3,"Ratio":0.5,"Accent":true})");
}

TEST(PaletteTest, Tone) {
  const PaletteColor black = rgb(0, 0, 0);
  const PaletteColor white = rgb(255, 255, 255);
  const PaletteColor grey = rgb(150, 150, 150);  // L about 0.68: neither
  auto with = [](PaletteColor c, double ratio) {
    c.Ratio = ratio;
    return c;
  };
  struct Case {
    std::string name;
    std::vector<PaletteColor> colors;
    std::string want;
  };
  const Case kCases[] = {
      {"mostly black", {with(black, 0.7), with(white, 0.3)}, "dark"},
      {"half and half", {with(black, 0.5), with(white, 0.5)}, "mixed"},
      {"mostly white", {with(white, 0.6), with(black, 0.4)}, "light"},
      {"dark at the threshold", {with(black, 3), with(grey, 2)}, "dark"},
      {"greys only", {with(grey, 1)}, "mixed"},
      {"ratios not summing to 1", {with(black, 0.07), with(white, 0.03)},
       "dark"},
      {"empty", {}, ""},
      {"no share", {with(black, 0), with(white, 0)}, ""},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Tone(c.colors), c.want) << c.name;
  }
}

TEST(PaletteTest, QueriesGoByChunksOfIds) {
  std::vector<std::string> ids;
  for (int i = 0; i < 1200; ++i) ids.push_back("I" + std::to_string(i));
  auto queries = paletteQueries(ids);
  ASSERT_EQ(queries.size(), 3u);
  const size_t kSizes[] = {500, 500, 200};
  size_t at = 0;
  for (size_t i = 0; i < queries.size(); ++i) {
    ASSERT_EQ(queries[i].args.size(), 1u);
    std::vector<std::string> part(ids.begin() + at,
                                  ids.begin() + at + kSizes[i]);
    EXPECT_EQ(queries[i].args[0], sqlitedb::Value(jsonList(part)));
    at += kSizes[i];
  }
  EXPECT_TRUE(paletteQueries({}).empty());
}

class PaletteStoreTest : public fixture::LibraryTest {
 protected:
  struct StoredRow {
    int64_t rank, rgb;
    double l, a, b, ratio;
    int64_t accent;
  };

  std::vector<StoredRow> rows(const std::string& id) {
    auto r = internal::Writer(*lib_).Query(
        kCtx,
        "SELECT rank, rgb, l, a, b, ratio, accent FROM palettes "
        "WHERE item_id = ? ORDER BY rank",
        {id});
    EXPECT_TRUE(r) << r.error().Message();
    std::vector<StoredRow> out;
    if (!r) return out;
    for (const auto& v : r->rows) {
      out.push_back({sqlitedb::AsInt(v[0]), sqlitedb::AsInt(v[1]),
                     sqlitedb::AsFloat(v[2]), sqlitedb::AsFloat(v[3]),
                     sqlitedb::AsFloat(v[4]), sqlitedb::AsFloat(v[5]),
                     sqlitedb::AsInt(v[6])});
    }
    return out;
  }
};

TEST_F(PaletteStoreTest, StoresRowsAndReadsThemBack) {
  insert(plain("A"));
  takeEvents();
  const std::vector<PaletteColor> palette = {
      rgb(255, 0, 128, 0.6), rgb(10, 20, 30, 0.3), rgb(0, 200, 0, 0.01, true)};
  ASSERT_TRUE(SetPalette(*lib_, kCtx, "A", palette));

  auto stored = rows("A");
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_EQ(stored[0].rgb, 16711808);
  for (size_t i = 0; i < stored.size(); ++i) {
    const PaletteColor& c = palette[i];
    Lab lab = c.OKLab();
    EXPECT_EQ(stored[i].rank, static_cast<int64_t>(i));
    EXPECT_EQ(stored[i].rgb, c.R * 65536 + c.G * 256 + c.B);
    EXPECT_DOUBLE_EQ(stored[i].l, lab.L);
    EXPECT_DOUBLE_EQ(stored[i].a, lab.A);
    EXPECT_DOUBLE_EQ(stored[i].b, lab.B);
    EXPECT_DOUBLE_EQ(stored[i].ratio, c.Ratio);
    EXPECT_EQ(stored[i].accent, c.Accent ? 1 : 0);
  }

  auto read = Palette(*lib_, kCtx, "A");
  ASSERT_TRUE(read) << read.error().Message();
  EXPECT_EQ(*read, palette);

  auto events = takeEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].What, "palette");
  EXPECT_EQ(events[0].Library, lib_->ID());
  EXPECT_EQ(events[0].IDs, std::vector<std::string>{"A"});
  // Derived data: no item sidecar is written for a palette.
  EXPECT_FALSE(libtest::Exists(itemFile("A")));
}

TEST_F(PaletteStoreTest, ReplacingAndDeleting) {
  insert(plain("A"));
  ASSERT_TRUE(SetPalette(*lib_, kCtx, "A",
                         {rgb(1, 1, 1, 0.5), rgb(2, 2, 2, 0.3),
                          rgb(3, 3, 3, 0.2)}));
  ASSERT_TRUE(SetPalette(*lib_, kCtx, "A", {rgb(9, 9, 9, 1)}));
  auto stored = rows("A");
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].rgb, 0x090909);

  ASSERT_TRUE(SetPalette(*lib_, kCtx, "A", {}));
  EXPECT_TRUE(rows("A").empty());
  auto read = Palette(*lib_, kCtx, "A");
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->empty());
}

TEST_F(PaletteStoreTest, MissingItemIsRefusedAndAnnouncesNothing) {
  takeEvents();
  auto r = SetPalette(*lib_, kCtx, "nope", {rgb(1, 2, 3, 1)});
  ASSERT_FALSE(r);
  EXPECT_TRUE(core::Is(r.error(), core::ErrInvalidRequest)) << r.error().Message();
  EXPECT_TRUE(r.error().Message().starts_with("palette: ")) << r.error().Message();
  EXPECT_TRUE(takeEvents().empty());
  EXPECT_TRUE(rows("nope").empty());
}

TEST_F(PaletteStoreTest, ManyItemsAcrossChunks) {
  // 1200 asked ids, three chunks: items with palettes at both ends of the
  // first chunk, at the start of the second and at the end of the last.
  std::vector<std::string> ids;
  for (int i = 0; i < 1200; ++i) ids.push_back("I" + std::to_string(i));
  const int kWith[] = {0, 499, 500, 1199};
  for (int i : kWith) {
    insert(plain(ids[i]));
    auto v = static_cast<uint8_t>(i % 256);
    ASSERT_TRUE(SetPalette(*lib_, kCtx, ids[i],
                           {rgb(v, 0, 0, 0.75), rgb(0, v, 0, 0.25, true)}));
  }
  insert(plain("bare"));  // an item without a palette
  ids.push_back("bare");

  auto got = Palettes(*lib_, kCtx, ids);
  ASSERT_TRUE(got) << got.error().Message();
  ASSERT_EQ(got->size(), 4u);
  for (int i : kWith) {
    auto v = static_cast<uint8_t>(i % 256);
    ASSERT_TRUE(got->contains(ids[i])) << ids[i];
    EXPECT_EQ(got->at(ids[i]), (std::vector<PaletteColor>{
                                   rgb(v, 0, 0, 0.75), rgb(0, v, 0, 0.25, true)}));
  }
  auto none = Palettes(*lib_, kCtx, {});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST_F(PaletteStoreTest, ReadFailuresAreLabelled) {
  insert(plain("A"));
  ASSERT_TRUE(lib_->Close());
  auto one = Palette(*lib_, kCtx, "A");
  ASSERT_FALSE(one);
  EXPECT_TRUE(one.error().Message().starts_with("palette: ")) << one.error().Message();
  auto many = Palettes(*lib_, kCtx, {"A"});
  ASSERT_FALSE(many);
  EXPECT_TRUE(many.error().Message().starts_with("palette: "));
  auto set = SetPalette(*lib_, kCtx, "A", {rgb(1, 2, 3, 1)});
  ASSERT_FALSE(set);
  EXPECT_TRUE(set.error().Message().starts_with("palette: ")) << set.error().Message();
  EXPECT_TRUE(core::Is(set.error(), core::ErrLibraryClosed)) << set.error().Message();
}

}  // namespace
}  // namespace lumbra::library
