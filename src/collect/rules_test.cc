#include "collect/rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/format.h"
#include "library/model/kinds.h"

namespace lumbra::collect {
namespace {

TEST(SkipFolderTest, Reasons) {
  struct Case {
    std::string name, want;
  } cases[] = {
      {".git", "hidden"},
      {"node_modules", "developer folder"},
      {"Node_Modules", ""},  // developer names are exact
      {"DerivedData", "developer folder"},
      {"Cache.noindex", ".noindex folder"},
      {"Photos Library.photoslibrary", "another library"},
      {"Mine.lumbralib", "another library"},
      {"Mine.LumbraLib", "another library"},
      {"Big.crdownload", "still downloading"},
      {"Holiday 2024", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(SkipFolder(c.name), c.want) << c.name;
}

TEST(SkipFileTest, Reasons) {
  FileInfo text{.Regular = true, .Size = 12, .Flags = 0};
  struct Case {
    std::string path;
    std::optional<FileInfo> info;
    std::string want;
  } cases[] = {
      {"/x/.photo.jpg.icloud", std::nullopt, "iCloud placeholder"},
      {"/x/photo.jpg.icloud", text, ""},  // placeholders are hidden files
      {"/x/.DS_Store", text, "hidden"},
      {"/x/~$report.docx", text, "hidden"},
      {"/x/id_rsa.pub", text, "key or password file"},
      {"/x/server.PEM", text, "key or password file"},
      {"/x/Credentials.txt", text, "key or password file"},
      {"/x/clip.mp4.part", text, "still downloading"},
      {"/x/notes.txt", std::nullopt, ""},
      {"/x/notes.txt", FileInfo{.Regular = true, .Size = 0, .Flags = 0}, "empty"},
      {"/x/notes.txt",
       FileInfo{.Regular = true, .Size = 10, .Flags = kDatalessFlag},
       "iCloud placeholder"},
      {"/x/fifo", FileInfo{.Regular = false, .Size = 0, .Flags = 0}, ""},
      {"/x/notes.txt", text, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(SkipFile(c.path, c.info), c.want) << c.path;
}

TEST(PartialTest, CompletedDropsOnlyThePartialExtension) {
  EXPECT_TRUE(IsPartial("movie.mp4.crdownload"));
  EXPECT_TRUE(IsPartial("/a/b/movie.mp4.PART"));
  EXPECT_FALSE(IsPartial("movie.mp4"));
  EXPECT_FALSE(IsPartial("/a/b.part/movie"));  // the folder's dot is not the name's
  EXPECT_EQ(Completed("movie.mp4.crdownload"), "movie.mp4");
  EXPECT_EQ(Completed("/dl/movie.mp4.download"), "/dl/movie.mp4");
  EXPECT_EQ(Completed("movie.mp4"), "movie.mp4");
}

TEST(SupportedTest, ByTheLibrarysKinds) {
  EXPECT_TRUE(Supported("/a/photo.JPG"));
  EXPECT_TRUE(Supported("/a/paper.pdf"));
  EXPECT_FALSE(Supported("/a/noextension"));
  // Installed format extensions decide for extensions the library lacks.
  EXPECT_FALSE(Supported("/a/scene.blend"));
  library::SetExtKindHook([](std::string_view ext) -> std::optional<library::Kind> {
    if (ext == "blend") return library::Kind("model");
    if (ext == "odd") return library::Kind("");  // an empty kind is no answer
    return std::nullopt;
  });
  EXPECT_TRUE(Supported("/a/scene.BLEND"));
  EXPECT_FALSE(Supported("/a/x.odd"));
  library::SetExtKindHook(nullptr);
  EXPECT_FALSE(Supported("/a/scene.blend"));
}

TEST(MediaKindTest, ByExtension) {
  EXPECT_EQ(MediaKind("/a/b.HEIC"), "image");
  EXPECT_EQ(MediaKind("b.webm"), "video");
  EXPECT_EQ(MediaKind("b.opus"), "audio");
  EXPECT_EQ(MediaKind("b.pdf"), "");
}

TEST(LooksMachineNamedTest, Names) {
  struct Case {
    std::string stem;
    bool want;
  } cases[] = {
      {"3f9a1c2e-77b1", true}, {"frame_0042", true}, {"0001", true},
      {"DEADBEEF", true},      {"img_0042", false},  {"PXL_20240101_123", false},
      {"holiday", false},      {"frame_42", false},  {"3f9a1c2", false},
  };
  for (const auto& c : cases) EXPECT_EQ(LooksMachineNamed(c.stem), c.want) << c.stem;
}

// n pictures in folder, the first `machine` of them machine-named.
std::vector<std::string> Pictures(const std::string& folder, int n, int machine) {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) {
    out.push_back(i < machine ? core::Sprintf("%s/frame_%04d.png", folder, i)
                              : core::Sprintf("%s/holiday %c%c.png", folder,
                                              'a' + i % 26, 'a' + i / 26));
  }
  return out;
}

TEST(DatasetsTest, ThresholdsOfSizeAndShare) {
  EXPECT_TRUE(Datasets(Pictures("/d", 299, 299), {}).empty());
  EXPECT_EQ(Datasets(Pictures("/d", 300, 210), {}),
            (std::map<std::string, int>{{"/d", 300}}));
  EXPECT_TRUE(Datasets(Pictures("/d", 300, 209), {}).empty());
  // A folder that never counts, and kinds counted apart.
  EXPECT_TRUE(Datasets(Pictures("/d", 300, 300), {"/d/"}).empty());
  auto mixed = Pictures("/m", 200, 200);
  for (int i = 0; i < 200; ++i) mixed.push_back(core::Sprintf("/m/%08x.mp4", i));
  EXPECT_TRUE(Datasets(mixed, {}).empty());
  auto texts = Pictures("/t", 300, 300);
  for (auto& p : texts) p += ".txt";
  EXPECT_TRUE(Datasets(texts, {}).empty());
}

}  // namespace
}  // namespace lumbra::collect
