#include "library/catalogue/covers.h"
#include "library/catalogue/covers_internal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "library/item_files.h"
#include "library/catalogue/item_rows.h"
#include "library/sidecar/sidecar_fixture_test.h"

namespace lumbra::library {
namespace {

using fixture::kCtx;

class CoversTest : public fixture::LibraryTest {
 protected:
  std::string source(const std::string& name, const std::string& data) {
    std::string p = tmp_.Join(name);
    libtest::WriteAll(p, data);
    return p;
  }
  Item read(const std::string& id) {
    auto it = ItemByID(*lib_, kCtx, id);
    EXPECT_TRUE(it);
    return it ? *it : Item{};
  }
};

TEST_F(CoversTest, SetReplaceAndClear) {
  insert(plain("I"));
  exec("UPDATE items SET thumb_state = 'ready'");
  ASSERT_TRUE(SetCover(*lib_, kCtx, "I", source("a.JPG", "jpeg")));
  EXPECT_EQ(read("I").Cover, "cover-custom.jpg");

  exec("UPDATE items SET thumb_state = 'ready'");
  takeEvents();
  ASSERT_TRUE(SetCover(*lib_, kCtx, "I", source("b.png", "png!")));
  Item it = read("I");
  EXPECT_EQ(it.Cover, "cover-custom.png");
  EXPECT_EQ(it.ThumbState, "pending");
  EXPECT_EQ(libtest::ReadAll(lib_->ItemDir("I") + "/cover-custom.png"), "png!");
  EXPECT_FALSE(libtest::Exists(lib_->ItemDir("I") + "/cover-custom.jpg"));
  EXPECT_EQ(CoverPath(*lib_, it), lib_->ItemDir("I") + "/cover-custom.png");
  auto events = takeEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].What, "items");

  struct Case {
    const char* name;
    std::string id;
    std::string src;
    const char* text;
    const core::Error* err;
  };
  const Case kCases[] = {
      {"pdf", "I", source("doc.pdf", "%PDF"),
       "custom thumbnail doc.pdf: not a picture: invalid request",
       &core::ErrInvalidRequest},
      {"no extension", "I", source("plain", "x"),
       "custom thumbnail plain: not a picture: invalid request",
       &core::ErrInvalidRequest},
      {"unknown item", "NOPE", source("c.png", "x"), "", &core::ErrNotFound},
      {"missing source", "I", tmp_.Join("gone.png"), "", &core::ErrNotFound},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto r = SetCover(*lib_, kCtx, c.id, c.src);
    ASSERT_FALSE(r);
    if (*c.text) {
      EXPECT_EQ(r.error().Message(), c.text);
    }
    EXPECT_TRUE(core::Is(r.error(), *c.err)) << r.error().Message();
    EXPECT_EQ(read("I").Cover, "cover-custom.png");
  }
  EXPECT_TRUE(takeEvents().empty());

  ASSERT_TRUE(ClearCover(*lib_, kCtx, "I"));
  EXPECT_EQ(read("I").Cover, "");
  EXPECT_FALSE(libtest::Exists(lib_->ItemDir("I") + "/cover-custom.png"));
  takeEvents();
  ASSERT_TRUE(ClearCover(*lib_, kCtx, "I"));
  EXPECT_TRUE(takeEvents().empty());
}

// A write that fails after the copy leaves the row and the files as they
// were: the earlier cover stays recorded and on disk.
TEST_F(CoversTest, AFailedWriteKeepsTheRecordedCoverFile) {
  insert(plain("I"));
  ASSERT_TRUE(SetCover(*lib_, kCtx, "I", source("a.jpg", "jpeg")));
  std::string jpg = lib_->ItemDir("I") + "/cover-custom.jpg";
  exec("CREATE TRIGGER no_cover BEFORE UPDATE OF cover ON items "
       "BEGIN SELECT RAISE(ABORT, 'covers are frozen'); END");
  takeEvents();

  struct Case {
    const char* name;
    std::function<core::Result<void>()> op;
  };
  const Case kCases[] = {
      {"set",
       [&] { return SetCover(*lib_, kCtx, "I", source("b.png", "png")); }},
      {"clear", [&] { return ClearCover(*lib_, kCtx, "I"); }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto r = c.op();
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().Message().find("cover: "), std::string::npos)
        << r.error().Message();
    EXPECT_EQ(read("I").Cover, "cover-custom.jpg");
    EXPECT_EQ(libtest::ReadAll(jpg), "jpeg");
  }
  EXPECT_TRUE(takeEvents().empty());

  exec("DROP TRIGGER no_cover");
  ASSERT_TRUE(ClearCover(*lib_, kCtx, "I"));
  EXPECT_FALSE(libtest::Exists(jpg));
}

TEST_F(CoversTest, AnalysisThumbAndRepairAtOpen) {
  insert(plain("I"));
  ASSERT_TRUE(SetCover(*lib_, kCtx, "I", source("a.png", "png")));
  exec("UPDATE items SET thumb_state = 'ready', thumb_ext = 'jpg'");
  EXPECT_EQ(AnalysisThumb(*lib_, read("I")), "");
  ASSERT_TRUE(pendOwnThumbs(*lib_, kCtx));
  EXPECT_EQ(read("I").ThumbState, "pending");

  exec("UPDATE items SET thumb_state = 'ready'");
  std::string own = OwnThumbBase(*lib_, "I") + ".png";
  std::filesystem::create_directories(std::filesystem::path(own).parent_path());
  libtest::WriteAll(own, "thumb");
  EXPECT_EQ(AnalysisThumb(*lib_, read("I")), own);
  ASSERT_TRUE(pendOwnThumbs(*lib_, kCtx));
  EXPECT_EQ(read("I").ThumbState, "ready");

  // An own-file thumbnail reached through a symbolic link is not one.
  std::string elsewhere = tmp_.Join("elsewhere.png");
  libtest::WriteAll(elsewhere, "not ours");
  std::filesystem::remove(own);
  std::filesystem::create_symlink(elsewhere, own);
  EXPECT_EQ(AnalysisThumb(*lib_, read("I")), "");
  ASSERT_TRUE(pendOwnThumbs(*lib_, kCtx));
  EXPECT_EQ(read("I").ThumbState, "pending");
  std::filesystem::remove(own);

  ASSERT_TRUE(ClearCover(*lib_, kCtx, "I"));
  exec("UPDATE items SET thumb_state = 'ready'");
  std::string shown = lib_->ThumbBase("I") + ".jpg";
  libtest::WriteAll(shown, "t");
  EXPECT_EQ(AnalysisThumb(*lib_, read("I")), shown);
}

TEST_F(CoversTest, OpeningPendsMissingOwnThumbnails) {
  insert(plain("I"));
  ASSERT_TRUE(SetCover(*lib_, kCtx, "I", source("a.png", "png")));
  exec("UPDATE items SET thumb_state = 'ready', thumb_ext = 'jpg'");
  ASSERT_TRUE(lib_->Close());
  // As the manager opens every library.
  Options options;
  options.opened = pendOwnThumbs;
  auto again = Open(kCtx, dir_, options);
  ASSERT_TRUE(again) << again.error().Message();
  lib_ = *again;
  EXPECT_EQ(read("I").ThumbState, "pending");
}

}  // namespace
}  // namespace lumbra::library
