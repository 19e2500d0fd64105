#include "library/model/sidecar_keys_internal.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "core/json.h"
#include "library/sidecar/sidecar.h"
#include "library/sidecar/sidecar_internal.h"
#include "library/sidecar/sidecar_fixture_test.h"

namespace lumbra::library {
namespace {

using fixture::ms;

// The time read back from {"t": text}, or the reader's error.
core::Result<core::Time> readTime(const std::string& text) {
  core::Json obj = core::Json::object();
  obj["t"] = text;
  jsonReader r(obj, "test");
  core::Time t = ms(1);
  r.time("t", t);
  if (auto ok = r.err(); !ok) return core::Fail(ok.error());
  return t;
}

// Every time the files are written with reads back as the same time, in the
// zone it was written in: fractions, offsets of whole minutes, an offset with
// seconds (a mean solar time, which RFC 3339 cannot spell), and the ends of
// the range a database time is held to.
TEST(JSONTimeTest, WrittenTimesReadBackEqual) {
  struct Case {
    const char* zone;
    core::Time time;
    const char* want;  // the text, or "" when only the round trip counts
  };
  const Case kCases[] = {
      {"CST-8", ms(1714559400123), "2024-05-01T18:30:00.123+08:00"},
      {"UTC0", ms(1714559400010), "2024-05-01T10:30:00.01Z"},
      {"NPT-5:45", ms(1714559400000), "2024-05-01T16:15:00+05:45"},
      {"XST+3:30", ms(-1), "1969-12-31T20:29:59.999-03:30"},
      // 1899 at +08:05:43: the local text would lose the 43 seconds.
      {"LMT-8:05:43", ms(-2240524800000), "1899-01-01T00:00:00Z"},
      {"LMT+0:44:30", ms(1714559400500), "2024-05-01T10:30:00.5Z"},
      {"CST-8", core::FromUnixMilli(INT64_MAX), ""},
  };
  for (const auto& c : kCases) {
    fixture::LocalZone zone(c.zone);
    std::string text = jsonTime(c.time);
    if (*c.want != '\0') {
      EXPECT_EQ(text, c.want) << c.zone;
    }
    auto back = readTime(text);
    ASSERT_TRUE(back) << c.zone << " " << text << ": "
                      << back.error().Message();
    EXPECT_EQ(*back, c.time) << c.zone << " " << text;
  }
}

// Texts written by hand or by other writers: a well-formed time outside the
// years a time holds is not a reason to refuse the whole file.
TEST(JSONTimeTest, TimesOutsideTheRangeAndBadTexts) {
  fixture::LocalZone zone("UTC0");
  struct Case {
    const char* text;
    bool ok;
    core::Time want;
  };
  const Case kCases[] = {
      {"0001-01-01T00:00:00Z", true, core::Time{}},
      {"0000-12-31T19:03:58-04:56", true, core::Time{}},
      {"1600-02-29T12:00:00+01:00", true, core::Time{}},
      {"2500-01-01T00:00:00Z", true, core::Time::max()},
      {"9999-12-31T23:59:59.999Z", true, core::Time::max()},
      {"1970-01-01T00:00:00Z", true, core::Time{}},
      {"2024-05-01T10:30:00.5Z", true, ms(1714559400500)},
      {"1677-02-29T00:00:00Z", false, {}},
      {"2500-13-01T00:00:00Z", false, {}},
      {"0001-01-01T00:00:00", false, {}},
      {"0001-01-01", false, {}},
      {"yesterday", false, {}},
      {"", false, {}},
  };
  for (const auto& c : kCases) {
    auto t = readTime(c.text);
    ASSERT_EQ(t.has_value(), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(*t, c.want) << c.text;
    } else {
      EXPECT_NE(t.error().Message().find("key \"t\""), std::string::npos)
          << t.error().Message();
    }
  }
}

// An item.json whose unset times were written as the year 1 loses nothing.
TEST(JSONTimeTest, SidecarWithZeroTimesOfOtherWriters) {
  auto s = decodeSidecar(R"({"version": 1, "item": {
    "id": "01HWZERO000000000000000001", "name": "old",
    "addedAt": "2024-05-01T10:30:00Z", "updatedAt": "0001-01-01T00:00:00Z",
    "fileMTime": "0001-01-01T00:00:00Z"},
    "tags": [{"id": "t1", "name": "sky", "addedAt": "0001-01-01T00:00:00Z"}]})");
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_EQ(s->Item.ID, "01HWZERO000000000000000001");
  EXPECT_EQ(s->Item.AddedAt, ms(1714559400000));
  EXPECT_EQ(s->Item.UpdatedAt, core::Time{});
  EXPECT_EQ(s->Item.FileMTime, core::Time{});
  ASSERT_EQ(s->Tags.size(), 1u);
  EXPECT_EQ(s->Tags[0].AddedAt, core::Time{});
}

}  // namespace
}  // namespace lumbra::library
