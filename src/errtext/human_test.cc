#include "errtext/human.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <mutex>
#include <string>
#include <vector>

#include "atomicfile/errors.h"
#include "core/format.h"
#include "core/log.h"
#include "core/records.h"
#include "diskguard/low_error.h"
#include "errtext/disk_full.h"
#include "fetch/net_error.h"
#include "fetch/url_error.h"
#include "hub/download_error.h"
#include "hub/errors.h"
#include "i18n/i18n.h"
#include "jobs/records.h"
#include "plugins/not_ready.h"
#include "plugins/too_large.h"
#include "safeimage/limit.h"
#include "store/sqlitedb/error.h"

namespace lumbra::errtext {
namespace {

const char kLogEn[] = "It did not work (the details are in the log).";
const char kLogZh[] = "操作未成功（详情见日志）。";
const char kFullEn[] = "The disk is full. Free some space and try again.";
const char kFullZh[] = "磁盘已满。请释放一些空间后重试。";
const char kMissingEn[] = "The file or folder is not there.";
const char kMissingZh[] = "该文件或文件夹不存在。";
const char kDeniedEn[] = "Lumbra is not allowed to open the file or folder.";
const char kDeniedZh[] = "Lumbra 没有权限打开该文件或文件夹。";
const char kSlowEn[] = "It took too long. Try again.";
const char kSlowZh[] = "耗时过长。请重试。";
const char kStoppedEn[] = "It was stopped.";
const char kStoppedZh[] = "已停止。";

core::Error JobErr(std::string code, std::string message) {
  return jobs::Error{.Code = std::move(code), .Message = std::move(message)}
      .AsError();
}

core::Error Net(bool timeout) {
  return core::Error("connect to example.com:443: failed")
      .WithDetails(fetch::NetError{.Op = "dial", .Timeout = timeout});
}

struct Case {
  std::string name;
  core::Error err;
  std::string en;
  std::string zh;
};

std::vector<Case> Cases() {
  diskguard::LowError low;
  low.Path = "/vol";
  low.Free = 1500000000;
  low.Total = 50000000000;
  low.Need = 0;
  return {
      // 1: the model hub explains its own failures.
      {"model download",
       core::Wrap(hub::DownloadError{.Model = "m",
                                     .Err = core::Wrap(hub::ErrChecksum, "m")}
                      .ToError(),
                  "job"),
       "A file arrived damaged. Download again to retry.",
       "有文件下载后已损坏。请重新下载。"},
      // 2.
      {"tool not ready",
       core::Wrap(
           plugins::NotReady{
               .Tool = "t", .Name = "Trim", .Code = "tool_disabled"}
               .ToError(),
           "run"),
       "Trim is turned off", "Trim 已关闭"},
      // 3: a tool's record, or the size refusal of safe decoding.
      {"too large for a tool",
       plugins::TooLargeError{
           .Name = "a.png", .W = 20000, .H = 15000, .MaxPixels = 16777216}
           .ToError(),
       "a.png is 20000 × 15000, more than this tool takes (at most 16 "
       "megapixels): make it "
       "smaller first.",
       "a.png 为 20000 × 15000，超出此工具的处理上限（最多 16 "
       "百万像素）：请先缩小。"},
      {"picture size refusal",
       core::Wrap(
           safeimage::SizeError{.W = 30000, .H = 20000, .MaxPixels = 268435456}
               .ToError(),
           "decode"),
       "The picture is 30000 × 20000, more than this tool takes (at most 256 "
       "megapixels): make "
       "it smaller first.",
       "图片为 30000 × 20000，超出此工具的处理上限（最多 256 "
       "百万像素）：请先缩小。"},
      // 4: the guard's figures come before the plain full-disk sentence.
      {"low space", core::Wrap(low.ToError(), "ingest"),
       "The disk is almost full (1.5 GB free): Lumbra's background work is "
       "paused. Free some "
       "space and it goes on.",
       "磁盘快满了（可用 1.5 GB）：Lumbra "
       "的后台工作已暂停。释放一些空间后会继续。"},
      // 5.
      {"ENOSPC",
       core::Wrap(atomicfile::PathError("write", "/v/x", ENOSPC), "sidecar"),
       kFullEn, kFullZh},
      {"EDQUOT", atomicfile::PathError("rename", "/v/x", EDQUOT), kFullEn,
       kFullZh},
      {"SQLite full by code",
       store::sqlitedb::Wrap("job x",
                             store::sqlitedb::SqliteFailure(13, 13, "oops")),
       kFullEn, kFullZh},
      {"SQLite full by text", core::Error("insert: database or disk is full"),
       kFullEn, kFullZh},
      // 6.
      {"link download",
       core::Wrap(fetch::URLError{.Code = "url.playlist"}.ToError(), "collect"),
       "It could not be downloaded: it is a playlist.",
       "无法下载：它是播放列表。"},
      // 7, 8.
      {"bad job params",
       JobErr("invalid_params", "library.ingest: bad params: eof"),
       "Its details could not be read. Start it again (the details are in the "
       "log).",
       "无法读取它的详细信息。请重新开始（详情见日志）。"},
      {"job message",
       JobErr("ingest_failed", "Could not copy photo.jpg: not found"),
       "Could not copy photo.jpg", kLogZh},
      {"job with a stored link code", JobErr("failed", "url.too_large: 3 GB"),
       "It could not be downloaded: the video is over the size limit.",
       "无法下载：视频超过大小限制。"},
      {"cancelled job without message",
       JobErr("cancelled", "").WithCause(core::Wrap(core::ErrCancelled, "ctx")),
       kStoppedEn, kStoppedZh},
      // 9, 10.
      {"cancelled", core::Wrap(core::ErrCancelled, "thumbs"), kStoppedEn,
       kStoppedZh},
      {"deadline", core::Wrap(core::ErrDeadlineExceeded, "probe"), kSlowEn,
       kSlowZh},
      {"network time-out", core::Wrap(Net(true), "fetch"), kSlowEn, kSlowZh},
      // 11, 12: by errno, or by the system's words where no errno was kept.
      {"permission", atomicfile::PathError("open", "/x", EACCES), kDeniedEn,
       kDeniedZh},
      {"permission by text", core::Error("open /x: Operation not permitted"),
       kDeniedEn, kDeniedZh},
      {"missing file",
       core::Wrap(atomicfile::PathError("open", "/x", ENOENT), "read"),
       kMissingEn, kMissingZh},
      {"not a regular file", atomicfile::NotRegularError("/x"), kMissingEn,
       kMissingZh},
      {"missing by text", core::Error("open /x: No such file or directory"),
       kMissingEn, kMissingZh},
      // 13-19.
      {"newer version",
       core::Errorf("library %s: %w", "Home", core::ErrNewerVersion),
       "It was saved by a newer version of Lumbra. Update Lumbra to open it.",
       "它由更新版本的 Lumbra 保存。请更新 Lumbra 后再打开。"},
      {"engine", core::Wrap(core::ErrEngineUnavailable, "ocr"),
       "Lumbra's engine is not running. It restarts by itself; try again in a "
       "moment.",
       "Lumbra 的引擎未在运行。它会自动重启，请稍后重试。"},
      {"model missing", core::ErrModelNotDownloaded,
       "The model it needs is not downloaded.", "所需的模型尚未下载。"},
      {"licence",
       core::NewLicenceRequiredError(
           {.Model = "m", .Licence = "L", .Name = "M"}),
       "The model's licence has not been accepted.",
       "尚未接受该模型的许可协议。"},
      {"library closed", core::Wrap(core::ErrLibraryClosed, "collect"),
       "The library it was going into is not open any more.",
       "目标资料库已不再打开。"},
      {"version trashing",
       core::Wrap(
           core::Errorf("library: the version is being moved to the Trash: %w",
                        core::ErrBusy),
           "tool"),
       "That version is being moved to the Trash: the tool keeps only its "
       "newest versions.",
       "该版本正在被移到回收站：此工具只保留最新的几个版本。"},
      {"busy", core::Wrap(core::ErrBusy, "library"),
       "It is busy. Try again in a moment.", "正忙。请稍后重试。"},
      // 20.
      {"network", core::Wrap(Net(false), "fetch"),
       "Could not connect. Check the network and try again.",
       "无法连接。请检查网络后重试。"},
      // 21: the error's own text, cleaned.
      {"library not found",
       core::Errorf("library: %w",
                    core::Errorf("item %s: %w", "01ABC", core::ErrNotFound)),
       "library: item 01ABC", kLogZh},
      {"two endings", core::Error("tags x: not found: busy"), "tags x", kLogZh},
      {"Chinese text", core::Error("  剪辑失败：文件已损坏  "),
       "剪辑失败：文件已损坏", "剪辑失败：文件已损坏"},
      {"symbols are no letters", core::Error("photo is 5000 × 4000"),
       "photo is 5000 × 4000", kLogZh},
      {"nothing left", core::Error("  "), kLogEn, kLogZh},
      {"stored link code", core::Error("url.private"),
       "It could not be downloaded: its address is on this Mac or the local "
       "network.",
       "无法下载：它的地址位于本机或局域网。"},
  };
}

class HumanTest : public ::testing::Test {
 protected:
  void TearDown() override { i18n::SetLocale("en"); }
};

TEST_F(HumanTest, SentencesInEnglishAndChinese) {
  for (const auto& c : Cases()) {
    i18n::SetLocale("en");
    EXPECT_EQ(Human(c.err), c.en) << c.name;
    i18n::SetLocale("zh-Hans");
    EXPECT_EQ(Human(c.err), c.zh) << c.name;
  }
}

TEST_F(HumanTest, NoErrorNoSentenceAndEveryErrorIsLogged) {
  EXPECT_EQ(Human(core::Result<int>(5)), "");
  std::mutex mu;
  std::vector<core::LogEntry> lines;
  core::SetLogSink([&](const core::LogEntry& e) {
    std::lock_guard lock(mu);
    lines.push_back(e);
  });
  EXPECT_EQ(
      Human(core::Result<void>(core::Fail(core::Wrap(core::ErrBusy, "x")))),
      "It is busy. Try again in a moment.");
  core::SetLogSink(nullptr);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].Message, "error shown to the user: x: busy");
}

TEST(DiskFullTextTest, TheSystemsAndSQLitesWords) {
  struct Case {
    std::string text;
    bool want;
  };
  const Case kCases[] = {
      {"write /x: No space left on device", true},
      {"DATABASE OR DISK IS FULL", true},
      {"rename: Disk quota exceeded", true},
      {"disk is almost full", false},
      {"", false},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(DiskFullText(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace lumbra::errtext
