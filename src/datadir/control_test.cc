#include "datadir/control.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/timeutil.h"
#include "datadir/test_util.h"

namespace lumbra::datadir {
namespace {

namespace fs = std::filesystem;

using dirtest::Put;
using dirtest::Slurp;

class ControlTest : public dirtest::World {
 protected:
  std::string H() const { return home_.string(); }
};

TEST_F(ControlTest, ReadLocationTakesOnlyAValidRecord) {
  const auto moved = *core::ParseRFC3339("2024-05-06T07:08:09.5+02:00");
  struct Case {
    const char* what;
    std::optional<std::string> file;  // nothing: no file
    Location want;
  };
  const Case kCases[] = {
      {"missing", std::nullopt, {}},
      {"not JSON", "{\"dir\": ", {}},
      {"not an object", "[\"/x\"]", {}},
      {"a key of the wrong type", R"({"dir": "/d", "failed": 3})", {}},
      {"a bad time", R"({"dir": "/d", "movedAt": "yesterday"})", {}},
      {"everything",
       R"({"dir":"/d","previous":"/p","movedAt":"2024-05-06T07:08:09.5+02:00","failed":"boom"})",
       {"/d", "/p", moved, "boom"}},
      {"keys in another case, nulls and unknown keys",
       R"({"DIR":"/d","Previous":null,"extra":[1]})",
       {"/d", "", {}, ""}},
  };
  for (const auto& c : kCases) {
    std::filesystem::remove(home_ / "location.json");
    if (c.file) Put(home_ / "location.json", *c.file);
    Location got = ReadLocation(H());
    EXPECT_EQ(got.Dir, c.want.Dir) << c.what;
    EXPECT_EQ(got.Previous, c.want.Previous) << c.what;
    EXPECT_EQ(got.MovedAt, c.want.MovedAt) << c.what;
    EXPECT_EQ(got.Failed, c.want.Failed) << c.what;
  }
}

TEST_F(ControlTest, ALinkInPlaceOfAControlFileCountsAsAbsent) {
  Put(root_ / "elsewhere.json", R"({"dir": "/d"})");
  std::filesystem::create_symlink(root_ / "elsewhere.json",
                                  home_ / "location.json");
  EXPECT_EQ(ReadLocation(H()).Dir, "");
}

TEST_F(ControlTest, WritesRecordsInKeyOrderLeavingOutEmptyValues) {
  Location loc;
  loc.Dir = "/data";
  loc.Previous = "/old";
  loc.MovedAt = *core::ParseRFC3339("2024-05-06T07:08:09Z");
  ASSERT_TRUE(WriteLocation(H(), loc).has_value());
  EXPECT_EQ(
      Slurp(home_ / "location.json"),
      "{\n  \"dir\": \"/data\",\n  \"previous\": \"/old\",\n  \"movedAt\": \"" +
          core::FormatRFC3339(loc.MovedAt) + "\"\n}\n");
  struct stat st;
  ASSERT_EQ(::stat((home_ / "location.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  Location back = ReadLocation(H());
  EXPECT_EQ(back.Dir, loc.Dir);
  EXPECT_EQ(back.MovedAt, loc.MovedAt);

  ASSERT_TRUE(WriteLocation(H(), Location{.Failed = "no room"}).has_value());
  EXPECT_EQ(Slurp(home_ / "location.json"),
            "{\n  \"failed\": \"no room\"\n}\n");

  ASSERT_TRUE(WritePendingMove(H(), {"/a", "/b"}).has_value());
  EXPECT_EQ(Slurp(home_ / "move.json"),
            "{\n  \"from\": \"/a\",\n  \"to\": \"/b\"\n}\n");
  ASSERT_TRUE(WritePendingReset(H(), {}).has_value());
  EXPECT_EQ(Slurp(home_ / "reset.json"), "{\n  \"everything\": false\n}\n");
  ASSERT_TRUE(WritePendingReset(H(), {true, {"/c"}}).has_value());
  EXPECT_EQ(Slurp(home_ / "reset.json"),
            "{\n  \"everything\": true,\n  \"also\": [\n    \"/c\"\n  ]\n}\n");
}

TEST_F(ControlTest, PendingWorkIsReadOnlyFromValidFiles) {
  EXPECT_FALSE(ReadPendingMove(H()).has_value());
  EXPECT_FALSE(ReadPendingReset(H()).has_value());

  Put(home_ / "move.json", R"({"from": "/a", "to": 5})");
  EXPECT_FALSE(ReadPendingMove(H()).has_value());
  Put(home_ / "move.json", R"({"from": "/a", "to": "/b"})");
  auto move = ReadPendingMove(H());
  ASSERT_TRUE(move.has_value());
  EXPECT_EQ(move->From, "/a");
  EXPECT_EQ(move->To, "/b");

  Put(home_ / "reset.json", R"({"everything": true, "also": ["/x", 1]})");
  EXPECT_FALSE(ReadPendingReset(H()).has_value());
  Put(home_ / "reset.json", R"({"also": ["/x", ""]})");
  auto reset = ReadPendingReset(H());
  ASSERT_TRUE(reset.has_value());
  EXPECT_FALSE(reset->Everything);
  EXPECT_EQ(reset->Also, (std::vector<std::string>{"/x", ""}));
}

}  // namespace
}  // namespace lumbra::datadir
