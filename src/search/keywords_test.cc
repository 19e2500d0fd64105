#include "search/keywords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "search/db.h"
#include "search/parse.h"
#include "search/text.h"
#include "store/sqlitedb/conn.h"
#include "testutil/testutil.h"

namespace lumbra::search {
namespace {

namespace sqlitedb = store::sqlitedb;

const core::Time kSearchTime = core::Time(std::chrono::seconds(1'714'521'600));

const core::Error kInjected = core::Error::Sentinel("injected failure");

// A DB that records every query and can fail the n-th one (1-based).
class RecordingDB : public DB {
 public:
  explicit RecordingDB(DB& inner) : inner_(inner) {}

  core::Result<DBRows> Rows(const core::Context& ctx, std::string_view sql,
                            const sqlitedb::Args& args) override {
    sqls.emplace_back(sql);
    matches.push_back(args.empty() ? sqlitedb::Value() : args.front());
    if (static_cast<int>(sqls.size()) == fail_at) return core::Fail(kInjected);
    return inner_.Rows(ctx, sql, args);
  }

  std::vector<std::string> sqls;
  std::vector<sqlitedb::Value> matches;  // each query's first argument
  int fail_at = 0;

 private:
  DB& inner_;
};

// The text written into one column of an index row.
struct Column {
  std::string name;
  std::string body;
};

// A small library index: the full-text table as the library declares it.
class KeywordsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto c = sqlitedb::Conn::Open(dir_.Join("lib.db"), false);
    ASSERT_TRUE(c.has_value()) << c.error().Message();
    conn_ = std::move(*c);
    db_ = std::make_unique<ConnDB>(*conn_);
    auto r = conn_->Exec(ctx_,
                         "CREATE VIRTUAL TABLE items_fts USING fts5("
                         "name, tags, note, source, body, content = '', "
                         "contentless_delete = 1, "
                         "tokenize = 'unicode61 remove_diacritics 2')");
    ASSERT_TRUE(r.has_value()) << r.error().Message();
  }

  // Adds the row of one item and slot, its texts in the index form.
  void Add(int64_t rid, int slot, const Column& texts) {
    auto r = conn_->Exec(
        ctx_,
        "INSERT INTO items_fts (rowid, name, tags, note, source, body) "
        "VALUES (?, ?, '', '', '', ?)",
        {rid * 16 + slot, SegmentBigrams(texts.name),
         SegmentBigrams(texts.body)});
    ASSERT_TRUE(r.has_value()) << r.error().Message();
  }

  core::Result<std::vector<WordMatch>> Find(std::string_view text,
                                            const FTS& fts = FTS{},
                                            const Restrict* scope = nullptr,
                                            const Admit& admit = nullptr) {
    return fts.Words(ctx_, *db_, scope, admit, Parse(text, kSearchTime, ""));
  }

  // Item -> coverage of the matches of the text, which must not fail.
  std::map<int32_t, double> Coverage(std::string_view text) {
    auto got = Find(text);
    EXPECT_TRUE(got.has_value()) << got.error().Message();
    std::map<int32_t, double> out;
    if (got) {
      for (const WordMatch& m : *got) out[m.Item] = m.Coverage;
    }
    return out;
  }

  static std::vector<int32_t> Items(const std::vector<WordMatch>& matches) {
    std::vector<int32_t> out;
    for (const WordMatch& m : matches) out.push_back(m.Item);
    return out;
  }

  testutil::TempDir dir_;
  core::Context ctx_ = core::Context::Background();
  std::unique_ptr<sqlitedb::Conn> conn_;
  std::unique_ptr<DB> db_;
};

TEST(PhraseTest, Expressions) {
  struct Case {
    std::string text;
    bool prefix;
    std::string want;
  };
  const Case kCases[] = {
      {"猫", false, R"(("猫" OR "猫"*))"},
      {"猫", true, R"(("猫" OR "猫"*))"},  // no prefix of its own
      {"红色花朵", false, R"("红色 色花 花朵")"},
      {"红色花朵", true, R"("红色 色花 花朵"*)"},
      {"car", true, R"("car"*)"},
      {"car", false, R"("car")"},
      {R"(say "hi")", false, R"("say ""hi""")"},
      {R"(x" OR "y)", false, R"("x"" OR ""y")"},
      {R"(")", true, R"(""""*)"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(FTS::Phrase(c.text, c.prefix), c.want)
        << c.text << " prefix " << c.prefix;
  }
}

TEST(PhraseTest, PartsRequireEveryGram) {
  std::vector<Gram> grams = {
      {"红色", 1.0 / 6}, {"色花", 1.0 / 6}, {"花朵", 1.0 / 6}};
  EXPECT_EQ(FTS::parts(grams), R"(("红色" AND "色花" AND "花朵"))");
  EXPECT_EQ(FTS::parts({{"猫", 1}}), R"((("猫" OR "猫"*)))");
}

TEST(BigramPhraseTest, Forms) {
  struct Case {
    std::string text;
    std::string want;
  };
  const Case kCases[] = {
      {"红色花朵", "红色 色花 花朵"},  // the last character not alone
      {"红色", "红色"},
      {"猫", "猫"},
      {"red", "red"},
      {"red 红色花朵", "red 红色 色花 花朵"},
      {"a猫b", "a 猫 b"},
      {"iphone15拍照", "iphone15 拍照"},
      {"  x \t y  ", "x y"},
      {"", ""},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(bigramPhrase(c.text), c.want) << c.text;
  }
}

TEST(IntsTest, OneValueResults) {
  struct Case {
    std::string name;
    DBRows rows;
    std::vector<int64_t> want;
  };
  const Case kCases[] = {
      {"list", {{sqlitedb::Value("35,17,2")}}, {35, 17, 2}},
      {"one text", {{sqlitedb::Value("9")}}, {9}},
      {"integer", {{sqlitedb::Value(int64_t{7})}}, {7}},
      {"bad piece", {{sqlitedb::Value("5,x,6")}}, {5, 0, 6}},
      {"empty text", {{sqlitedb::Value("")}}, {}},
      {"null", {{sqlitedb::Value()}}, {}},
      {"float", {{sqlitedb::Value(1.5)}}, {}},
      {"no value", {{}}, {}},
      {"no row", {}, {}},
  };
  for (const Case& c : kCases) EXPECT_EQ(ints(c.rows), c.want) << c.name;
}

TEST_F(KeywordsTest, MatchTextsOfEachPass) {
  // With an empty index both passes run; their MATCH texts show which term
  // is a prefix and how CJK terms are written.
  struct Case {
    std::string text;
    std::vector<std::string> want;  // the MATCH text of each candidate query
  };
  const Case kCases[] = {
      {"red car", {R"("red" OR "car"*)"}},
      {"red car ", {R"("red" OR "car")"}},
      {"dsc04", {R"("dsc04")"}},  // a lookup is never a prefix
      {"猫", {R"(("猫" OR "猫"*))"}},
      {"红色", {R"("红色")"}},
      {"red 红色花朵",
       {R"("red" OR "红色 色花 花朵")",
        R"("red" OR "红色 色花 花朵" OR ("红色" AND "色花" AND "花朵"))"}},
  };
  for (const Case& c : kCases) {
    RecordingDB rec(*db_);
    auto got = FTS{}.Words(ctx_, rec, nullptr, nullptr,
                           Parse(c.text, kSearchTime, ""));
    ASSERT_TRUE(got.has_value()) << got.error().Message();
    EXPECT_TRUE(got->empty());
    std::vector<std::string> texts;
    for (const auto& m : rec.matches)
      texts.push_back(std::get<std::string>(m.data()));
    EXPECT_EQ(texts, c.want) << c.text;
  }
}

TEST_F(KeywordsTest, NoTermsRunNoQuery) {
  for (std::string text : {"", "the of ", "tag:x", "猫 狗"}) {
    RecordingDB rec(*db_);
    auto got =
        FTS{}.Words(ctx_, rec, nullptr, nullptr, Parse(text, kSearchTime, ""));
    ASSERT_TRUE(got.has_value()) << got.error().Message();
    EXPECT_TRUE(got->empty()) << text;
    EXPECT_TRUE(rec.sqls.empty()) << text;
  }
}

TEST_F(KeywordsTest, OneCJKCharacterFindsItAloneAndFirstOfAPair) {
  Add(1, 0, {"小猫", ""});  // indexed as 小猫 猫
  Add(2, 1, {"", "猫咪"});  // indexed as 猫咪 咪
  Add(3, 0, {"小狗", ""});
  Add(4, 0, {"熊猫咪", ""});  // 熊猫 猫咪 咪: the pair 猫咪 again
  EXPECT_EQ(Coverage("猫"),
            (std::map<int32_t, double>{{1, 1.0}, {2, 1.0}, {4, 1.0}}));
}

TEST_F(KeywordsTest, CoverageOfPhrasesAndPairsApart) {
  Add(1, 0, {"red", "红色花朵"});
  Add(2, 0, {"red dress", ""});
  Add(2, 2, {"", "红色的裙子，色花纹，花朵"});  // the three pairs, apart
  Add(3, 0, {"red", ""});
  Add(4, 0, {"红色花朵", ""});
  Add(5, 0, {"", "花朵红色"});  // lacks 色花: neither phrase nor pairs
  // With the phrase, an item gets the term's weight once, not again for its
  // pairs; with the pairs apart, 0.8 of it.
  std::map<int32_t, double> got = Coverage("red 红色花朵");
  ASSERT_EQ(got.size(), 4u);
  EXPECT_NEAR(got[1], 1.0, 1e-12);
  EXPECT_NEAR(got[2], 0.9, 1e-12);
  EXPECT_NEAR(got[3], 0.5, 1e-12);
  EXPECT_NEAR(got[4], 0.5, 1e-12);
}

TEST_F(KeywordsTest, PairsApartInDifferentTextsDoNotMatch) {
  // Every expression is matched within one row, one text of the item.
  Add(1, 1, {"", "红色的裙子"});
  Add(1, 2, {"", "色花纹 花朵"});
  EXPECT_TRUE(Coverage("红色花朵").empty());
}

TEST_F(KeywordsTest, SlotsOfAnItem) {
  Add(7, 0, {"lantern", ""});
  Add(7, 1, {"", "a paper lantern hangs over the door of the old house"});
  Add(7, 3, {"", "the lantern festival comes once a year in the spring"});
  Add(8, 2, {"", "lantern"});
  auto got = Find("lantern ");
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  ASSERT_EQ(got->size(), 2u);
  EXPECT_EQ(
      (*got)[0],
      (WordMatch{
          .Item = 7, .Rank = 1, .Coverage = 1, .Slot = 0, .Slots = 0b1011}));
  EXPECT_EQ(
      (*got)[1],
      (WordMatch{
          .Item = 8, .Rank = 2, .Coverage = 1, .Slot = 2, .Slots = 0b100}));
}

TEST_F(KeywordsTest, AdmitAndScope) {
  for (int rid = 1; rid <= 4; ++rid) Add(rid, 0, {"kite", ""});
  // Item 2 has the best rank of all, yet is refused.
  Add(2, 1, {"", "kite kite kite"});
  Restrict scope{"SELECT value FROM json_each(?)", {"[1,2,3]"}};
  Admit admit = [](int32_t item) { return item != 2; };
  struct Case {
    std::string name;
    const Restrict* scope;
    Admit admit;
    std::vector<int32_t> want;  // in any order
  };
  const Case kCases[] = {
      {"all", nullptr, nullptr, {1, 2, 3, 4}},
      {"admit", nullptr, admit, {1, 3, 4}},
      {"scope", &scope, nullptr, {1, 2, 3}},
      {"both", &scope, admit, {1, 3}},
  };
  for (const Case& c : kCases) {
    auto got = Find("kite ", FTS{}, c.scope, c.admit);
    ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error().Message();
    std::vector<int32_t> items = Items(*got);
    std::sort(items.begin(), items.end());
    EXPECT_EQ(items, c.want) << c.name;
    for (size_t i = 0; i < got->size(); ++i) {
      EXPECT_EQ((*got)[i].Rank, static_cast<int>(i + 1)) << c.name;
    }
  }
}

TEST_F(KeywordsTest, ItemCapSkipsTheSecondPass) {
  Add(1, 0, {"红色花朵", ""});
  Add(2, 0, {"红色花朵", ""});
  Add(3, 0, {"红色花朵", ""});
  Add(4, 0, {"红色的裙子，色花纹，花朵", ""});
  FTS fts;
  fts.MaxItems = 2;
  RecordingDB rec(*db_);
  auto got = fts.Words(ctx_, rec, nullptr, nullptr,
                       Parse("红色花朵", kSearchTime, ""));
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  ASSERT_EQ(got->size(), 2u);
  for (const WordMatch& m : *got) {
    EXPECT_NE(m.Item, 4);
    EXPECT_DOUBLE_EQ(m.Coverage, 1);
  }
  // The first pass and the coverage of the whole phrase; no pairs.
  ASSERT_EQ(rec.matches.size(), 2u);
  for (const auto& m : rec.matches) {
    EXPECT_EQ(std::get<std::string>(m.data()).find("AND"), std::string::npos);
  }

  // Below the cap the second pass finds the pairs apart.
  fts.MaxItems = 4;
  got = fts.Words(ctx_, *db_, nullptr, nullptr,
                  Parse("红色花朵", kSearchTime, ""));
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  ASSERT_EQ(got->size(), 4u);
  EXPECT_EQ(got->back().Item, 4);
  EXPECT_NEAR(got->back().Coverage, 0.8, 1e-12);
}

TEST_F(KeywordsTest, RowCapEndsACandidateQuery) {
  for (int rid = 1; rid <= 3; ++rid) Add(rid, 0, {"kite", ""});
  FTS fts;
  fts.MaxRows = 2;
  auto got = Find("kite ", fts);
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  EXPECT_EQ(got->size(), 2u);
}

TEST_F(KeywordsTest, AFailingQueryEndsTheSearch) {
  Add(1, 0, {"red", "红色花朵"});
  Add(2, 0, {"red", "红色的裙子，色花纹，花朵"});
  // Two candidate passes, the whole phrase of each term, then the pairs.
  constexpr int kQueries = 5;
  {
    RecordingDB rec(*db_);
    auto got = FTS{}.Words(ctx_, rec, nullptr, nullptr,
                           Parse("red 红色花朵", kSearchTime, ""));
    ASSERT_TRUE(got.has_value()) << got.error().Message();
    ASSERT_EQ(rec.sqls.size(), static_cast<size_t>(kQueries));
  }
  for (int k = 1; k <= kQueries; ++k) {
    RecordingDB rec(*db_);
    rec.fail_at = k;
    auto got = FTS{}.Words(ctx_, rec, nullptr, nullptr,
                           Parse("red 红色花朵", kSearchTime, ""));
    ASSERT_FALSE(got.has_value()) << "query " << k;
    EXPECT_TRUE(got.error().Is(kInjected)) << got.error().Message();
    EXPECT_EQ(rec.sqls.size(), static_cast<size_t>(k));
  }
}

TEST_F(KeywordsTest, TooManySlotBitsAreRefused) {
  FTS fts;
  fts.SlotBits = 6;
  auto got = Find("kite", fts);
  ASSERT_FALSE(got.has_value());
  EXPECT_TRUE(got.error().Is(core::ErrInvalidRequest)) << got.error().Message();
}

TEST_F(KeywordsTest, UserTextStaysInsideItsPhrase) {
  Add(1, 0, {"x", ""});
  Add(2, 0, {"y", ""});
  Add(3, 0, {"x or y", ""});
  Add(4, 0, {"not near col", ""});
  FTS fts;
  // Expression syntax inside a term is only words of one phrase.
  struct Case {
    std::string text;
    std::vector<int64_t> want;  // rowids
  };
  const Case kCases[] = {
      {R"(x" OR "y)", {3 * 16}},     {R"(x OR y)", {3 * 16}},
      {R"(NOT near col)", {4 * 16}}, {R"(col:x)", {}},
      {R"(NEAR(x y))", {}},          {R"(x* ^y + -)", {}},
      {R"({name}: x)", {}},
  };
  for (const Case& c : kCases) {
    auto got =
        fts.candidates(ctx_, *db_, {FTS::Phrase(c.text, false)}, nullptr);
    ASSERT_TRUE(got.has_value()) << c.text << ": " << got.error().Message();
    EXPECT_EQ(*got, c.want) << c.text;
  }
  // Through the whole search too: FTS5 keywords are plain terms.
  auto got = Find("NOT NEAR col \"x* ^y");
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  EXPECT_EQ(Items(*got), (std::vector<int32_t>{4}));
}

}  // namespace
}  // namespace lumbra::search
