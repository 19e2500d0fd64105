#include "core/json_record.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <functional>

#include <nlohmann/json.hpp>

#include "core/record_reader.h"
#include "core/record_writer.h"

namespace lumbra::core {
namespace {

struct Inner {
  std::string Name;
  int64_t Count = 0;
  bool operator==(const Inner&) const = default;
};

template <typename V, RecordOf<Inner> R>
void VisitFields(V& v, R& r) {
  v.Field("name", r.Name);
  v.Field("count", r.Count, Omit::kEmpty);
}

struct Outer {
  std::string Text;
  bool Flag = false;
  int64_t Int = 0;
  double Real = 0;
  float Small = 0;
  Time At{};
  std::vector<std::string> Words;
  std::vector<Inner> Items;
  std::map<std::string, double> Weights;
  std::optional<bool> Maybe;
  Inner Child;
  std::string Raw;
  bool operator==(const Outer&) const = default;
};

template <typename V, RecordOf<Outer> R>
void VisitFields(V& v, R& r) {
  v.Field("text", r.Text);
  v.Field("flag", r.Flag, Omit::kEmpty);
  v.Field("int", r.Int, Omit::kEmpty);
  v.Field("real", r.Real, Omit::kEmpty);
  v.Field("small", r.Small, Omit::kEmpty);
  v.Field("at", r.At, Omit::kZero);
  v.Field("words", r.Words, Omit::kEmpty);
  v.Field("items", r.Items, Omit::kEmpty);
  v.Field("weights", r.Weights, Omit::kEmpty);
  v.Field("maybe", r.Maybe, Omit::kAbsent);
  v.Field("child", r.Child, Omit::kZero);
  v.Raw("raw", r.Raw, Omit::kEmpty);
}

static_assert(JSONRecord<Outer> && JSONRecord<Inner>);
static_assert(!JSONRecord<std::string> && !JSONRecord<std::vector<Inner>>);

Json MustParse(std::string_view text) {
  auto j = ParseJSON(text);
  EXPECT_TRUE(j) << text;
  return j ? *j : Json();
}

Time At(std::string_view text) {
  auto t = ParseRFC3339(text);
  EXPECT_TRUE(t) << text;
  return t ? *t : Time{};
}

// Sets TZ for the life of the value.
class LocalZone {
 public:
  explicit LocalZone(const char* tz) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  ~LocalZone() {
    if (old_) {
      ::setenv("TZ", old_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  std::optional<std::string> old_;
};

// The record every read case starts from: reads change only what they name.
Outer Base() {
  Outer o;
  o.Text = "base";
  o.Int = 7;
  o.Words = {"w"};
  o.Weights = {{"kept", 1}};
  o.Maybe = true;
  o.At = At("2020-01-01T00:00:00Z");
  return o;
}

TEST(RecordReaderTest, ReadingRules) {
  struct Case {
    const char* name;
    const char* text;
    std::function<void(Outer&)> want;  // applied to Base()
    const char* fault;                 // the whole first fault; "" for none
    JSONRules rules = {};
  };
  const JSONRules whole{.whole_reals = true};
  const JSONRules year_one{.times = TimeForm::kYearOneZero};
  const Case kCases[] = {
      {"keys in any case", R"({"TEXT": "a", "Flag": true, "iNT": 3})",
       [](Outer& o) { o.Text = "a", o.Flag = true, o.Int = 3; }, ""},
      {"the exact key first", R"({"Text": "b", "text": "a"})", [](Outer& o) { o.Text = "a"; }, ""},
      {"unknown keys ignored", R"({"other": [1], "text": "a", "child": {"x": 1}})",
       [](Outer& o) { o.Text = "a"; }, ""},
      {"absent keeps all", "{}", [](Outer&) {}, ""},
      {"null keeps a scalar, empties lists, maps and optionals",
       R"({"text": null, "int": null, "words": null, "weights": null, "maybe": null})",
       [](Outer& o) { o.Words.clear(), o.Weights.clear(), o.Maybe.reset(); }, ""},
      {"not an object reads nothing", "[1]", [](Outer&) {}, ""},
      {"numbers", R"({"int": -9223372036854775808, "real": 0.5, "small": 2.5})",
       [](Outer& o) { o.Int = INT64_MIN, o.Real = 0.5, o.Small = 2.5f; }, ""},
      {"largest integer from unsigned", R"({"int": 9223372036854775807})",
       [](Outer& o) { o.Int = INT64_MAX; }, ""},
      {"wrong type keeps the field and reads the rest", R"({"int": "3", "text": "a"})",
       [](Outer& o) { o.Text = "a"; }, "json: cannot unmarshal string into int of type integer"},
      {"the first fault is reported", R"({"flag": 1, "int": "x"})", [](Outer&) {},
       "json: cannot unmarshal number into flag of type bool"},
      {"fraction for an integer", R"({"int": 1.5})", [](Outer&) {},
       "json: cannot unmarshal number into int of type integer"},
      {"whole real for an integer", R"({"int": 3.0})", [](Outer&) {},
       "json: cannot unmarshal number into int of type integer"},
      {"whole real taken when the rules say so", R"({"int": 3.0})",
       [](Outer& o) { o.Int = 3; }, "", whole},
      {"integer too large", R"({"int": 18446744073709551615})", [](Outer&) {},
       "json: cannot unmarshal number into int of type integer"},
      {"float32 out of range", R"({"small": 1e39, "real": 1e39})",
       [](Outer& o) { o.Real = 1e39; }, "json: cannot unmarshal number into small of type float32"},
      {"list element of the wrong type left out", R"({"words": ["a", 1, "b"]})",
       [](Outer& o) { o.Words = {"a", "b"}; },
       "json: cannot unmarshal number into words[1] of type string"},
      {"object for a list", R"({"words": {"a": "b"}})", [](Outer&) {},
       "json: cannot unmarshal object into words of type array"},
      {"map entries merge, a wrong one left out", R"({"weights": {"a": "x", "b": 2}})",
       [](Outer& o) { o.Weights["b"] = 2; },
       "json: cannot unmarshal string into weights.a of type number"},
      {"nested records with their path", R"({"items": [{"NAME": "n"}, {"count": "x"}]})",
       [](Outer& o) { o.Items = {{"n", 0}, {"", 0}}; },
       "json: cannot unmarshal string into items[1].count of type integer"},
      {"record of the wrong type", R"({"child": "c"})", [](Outer&) {},
       "json: cannot unmarshal string into child of type object"},
      {"optional takes a value", R"({"maybe": false})", [](Outer& o) { o.Maybe = false; }, ""},
      {"optional of the wrong type kept", R"({"maybe": "no"})", [](Outer&) {},
       "json: cannot unmarshal string into maybe of type bool"},
      {"raw value as its text", R"({"raw": {"b": [1, "<"], "a": null}})",
       [](Outer& o) { o.Raw = R"({"b":[1,"\u003c"],"a":null})"; }, ""},
      {"time with offset", R"({"at": "2024-05-01T10:00:00.5+02:00"})",
       [](Outer& o) { o.At = At("2024-05-01T08:00:00.5Z"); }, ""},
      {"time of the wrong type", R"({"at": 5})", [](Outer&) {},
       "json: cannot unmarshal number into at of type time"},
      {"bad time", R"({"at": "yesterday"})", [](Outer&) {},
       "json: at: parsing time \"yesterday\": not RFC 3339"},
      {"clamped: before the range is the zero time", R"({"at": "0001-01-02T00:00:00Z"})",
       [](Outer& o) { o.At = Time{}; }, ""},
      {"clamped: after the range is the latest time", R"({"at": "2500-01-01T00:00:00Z"})",
       [](Outer& o) { o.At = Time::max(); }, ""},
      {"year one: the zero time", R"({"at": "0001-01-01T00:00:00Z"})",
       [](Outer& o) { o.At = Time{}; }, "", year_one},
      {"year one: another time out of range", R"({"at": "0001-01-02T00:00:00Z"})",
       [](Outer&) {}, "json: at: parsing time \"0001-01-02T00:00:00Z\": out of range", year_one},
      {"year one: a year partly in range", R"({"at": "1677-12-01T00:00:00Z"})", [](Outer&) {},
       "json: at: parsing time \"1677-12-01T00:00:00Z\": out of range", year_one},
  };
  for (const auto& c : kCases) {
    Outer got = Base();
    auto r = ReadRecord(MustParse(c.text), got, c.rules);
    Outer want = Base();
    c.want(want);
    EXPECT_EQ(got, want) << c.name;
    if (*c.fault == '\0') {
      EXPECT_TRUE(r) << c.name << ": " << r.error().Message();
    } else {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error().Message(), c.fault) << c.name;
    }
  }
}

// What the wording sees of each fault, and that a reader's own names and
// the caller's faults reach it.
TEST(RecordReaderTest, FaultsCarryWhatTheWordingNeeds) {
  static std::vector<std::string> seen;
  auto words = [](const FieldFault& f) {
    std::string got = f.got != nullptr ? std::string(f.got->type_name()) : "-";
    seen.push_back(std::string(f.where) + "|" + std::string(f.key) + "|" + std::string(f.path) +
                   "|" + std::to_string(static_cast<int>(f.kind)) + "|" +
                   std::to_string(static_cast<int>(f.want)) + "|" +
                   std::to_string(static_cast<int>(f.elem)) + "|" + got + "|" +
                   std::string(f.detail) + (f.cause ? f.cause->Message() : ""));
    return Error("fault");
  };
  struct Case {
    const char* text;
    const char* want;  // what the wording saw of the first fault
  };
  auto k = [](auto e) { return std::to_string(static_cast<int>(e)); };
  std::string list = k(FieldType::kList), text = k(FieldType::kText),
              integer = k(FieldType::kInteger), object = k(FieldType::kObject);
  std::string type = k(FaultKind::kType), range = k(FaultKind::kRange),
              fraction = k(FaultKind::kFraction);
  const std::string kWants[] = {
      "doc|words|doc.words|" + type + "|" + list + "|" + text + "|string|",
      "doc|words|doc.words[0]|" + type + "|" + text + "|" + text + "|number|",
      "doc.items[0]|count|doc.items[0].count|" + fraction + "|" + integer + "|" + text +
          "|number|",
      "doc|int|doc.int|" + range + "|" + integer + "|" + text + "|number|",
      "doc|child|doc.child|" + type + "|" + object + "|" + object + "|array|",
  };
  const char* kTexts[] = {
      R"({"words": "x"})",
      R"({"words": [1]})",
      R"({"items": [{"count": 1.5}]})",
      R"({"int": 1e30})",
      R"({"child": []})",
  };
  JSONRules rules{.words = words, .whole_reals = true};
  for (size_t i = 0; i < std::size(kTexts); ++i) {
    seen.clear();
    Outer o;
    Json obj = MustParse(kTexts[i]);
    RecordReader r(obj, rules, "doc");
    VisitFields(r, o);
    ASSERT_FALSE(r.Err()) << kTexts[i];
    EXPECT_EQ(r.Err().error().Message(), "fault");
    ASSERT_EQ(seen.size(), 1u) << kTexts[i];
    EXPECT_EQ(seen[0], kWants[i]) << kTexts[i];
  }

  seen.clear();
  Json obj = MustParse(R"({"a": 1, "b": null})");
  RecordReader r(obj, rules, "doc");
  EXPECT_NE(r.Find("A"), nullptr);
  EXPECT_EQ(r.Find("b"), nullptr);  // null reads as absent
  r.Fail("a", "too odd");
  r.Fail("b", "second");  // only the first is kept
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], "doc|a|doc.a|" + k(FaultKind::kValue) + "|" + text + "|" + text +
                         "|-|too odd");
}

TEST(RecordWriterTest, FieldOrderAndOmissions) {
  LocalZone zone("UTC0");
  struct Case {
    const char* name;
    std::function<void(Outer&)> set;  // applied to Outer{}
    const char* want;
  };
  const Case kCases[] = {
      {"only what is always written", [](Outer&) {}, R"({"text":""})"},
      {"every field in its order",
       [](Outer& o) {
         o = {"t", true, -2, 0.25, 0.1f, At("2024-05-01T10:30:00.5Z"), {"a", ""},
              {{"n", 1}, {"", 0}}, {{"z", 1}, {"a", 2}}, false, {"c", 3}, R"({"k":[1]})"};
       },
       R"({"text":"t","flag":true,"int":-2,"real":0.25,"small":0.1,)"
       R"("at":"2024-05-01T10:30:00.5Z","words":["a",""],"items":[{"name":"n","count":1},)"
       R"({"name":""}],"weights":{"a":2,"z":1},"maybe":false,"child":{"name":"c","count":3},)"
       R"("raw":{"k":[1]}})"},
      {"a record not all zero is written", [](Outer& o) { o.Child.Count = 1; },
       R"({"text":"","child":{"name":"","count":1}})"},
      {"an empty raw value is left out", [](Outer& o) { o.Raw = "{}"; }, R"({"text":""})"},
      {"empty lists and maps are left out",
       [](Outer& o) { o.Words = {}, o.Weights = {}; }, R"({"text":""})"},
  };
  for (const auto& c : kCases) {
    Outer o;
    c.set(o);
    Json out;
    ASSERT_TRUE(WriteRecord(o, out)) << c.name;
    EXPECT_EQ(EncodeJSON(out), c.want) << c.name;
    Outer back;
    ASSERT_TRUE(ReadRecord(out, back)) << c.name;
    if (o.Raw != "{}") {
      EXPECT_EQ(back, o) << c.name;
    }
  }
}

TEST(RecordWriterTest, RawTexts) {
  struct Case {
    std::string text;
    Omit omit;
    const char* want;  // the object, or the error
  };
  const Case kCases[] = {
      {"", Omit::kNever, R"({"raw":null})"},
      {"", Omit::kAbsent, "{}"},
      {"{}", Omit::kAbsent, R"({"raw":{}})"},
      {"{}", Omit::kEmpty, "{}"},
      {"0", Omit::kEmpty, "{}"},
      {R"(["<"])", Omit::kEmpty, R"({"raw":["\u003c"]})"},
      {"{not json", Omit::kAbsent, "raw: invalid JSON"},
  };
  for (const auto& c : kCases) {
    Json out;
    RecordWriter w(out, JSONRules{});
    w.Raw("raw", c.text, c.omit);
    auto r = w.Err();
    if (r) {
      EXPECT_EQ(EncodeJSON(out), c.want) << c.text;
    } else {
      EXPECT_TRUE(r.error().Message().starts_with(c.want)) << r.error().Message();
    }
  }
}

TEST(RecordWriterTest, TimeForms) {
  struct Case {
    const char* zone;
    Time t;
    TimeForm form;
    const char* want;
  };
  const Case kCases[] = {
      {"UTC0", Time{}, TimeForm::kClamped, "1970-01-01T00:00:00Z"},
      {"UTC0", Time{}, TimeForm::kYearOneZero, "0001-01-01T00:00:00Z"},
      {"CST-8", At("2024-05-01T10:30:00.123Z"), TimeForm::kYearOneZero,
       "2024-05-01T18:30:00.123+08:00"},
      // An offset with seconds cannot be written: the time is written in UTC.
      {"LMT-8:05:43", At("1899-01-01T00:00:00Z"), TimeForm::kClamped, "1899-01-01T00:00:00Z"},
  };
  for (const auto& c : kCases) {
    LocalZone zone(c.zone);
    EXPECT_EQ(JSONTimeText(c.t, c.form), c.want) << c.zone;
    Outer o;
    o.At = c.t;
    Json out;
    ASSERT_TRUE(WriteRecord(o, out, {.times = c.form}));
    Outer back;
    ASSERT_TRUE(ReadRecord(out, back, {.times = c.form})) << EncodeJSON(out);
    EXPECT_EQ(back.At, c.t) << c.zone;
  }
}

// Members no field reads survive a read and a write, after the fields of
// their record; a record that only carries such members is still written.
TEST(RecordKeptTest, UnreadMembersRoundTrip) {
  Json kept = Json::object();
  Outer o;
  auto r = ReadRecord(
      MustParse(R"({"future": {"x": [1]}, "Text": "t", "child": {"extra": true, "name": ""},)"
                R"( "items": [{"lost": 1}], "later": 2})"),
      o, {}, &kept);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(EncodeJSON(kept), R"({"child":{"extra":true},"future":{"x":[1]},"later":2})");
  Json out;
  ASSERT_TRUE(WriteRecord(o, out, {}, &kept));
  EXPECT_EQ(EncodeJSON(out),
            R"({"text":"t","items":[{"name":""}],"child":{"name":"","extra":true},)"
            R"("future":{"x":[1]},"later":2})");

  // Too deep to keep: a fault, the rest kept.
  std::string deep = R"({"deep": )" + std::string(kMaxKeptDepth + 1, '[') +
                     std::string(kMaxKeptDepth + 1, ']') + R"(, "ok": 1})";
  Json kept2 = Json::object();
  Outer o2;
  auto r2 = ReadRecord(MustParse(deep), o2, {}, &kept2);
  ASSERT_FALSE(r2);
  EXPECT_EQ(r2.error().Message(), "json: deep: nested too deeply to keep");
  EXPECT_EQ(EncodeJSON(kept2), R"({"ok":1})");
}

}  // namespace
}  // namespace lumbra::core
