#include "linktools/tools.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>

#include "childproc/run.h"
#include "core/json.h"
#include "fetch/url_error.h"
#include "linktools/test_util.h"
#include "testutil/testutil.h"
#include "vivarorer/mirror/test_util.h"

namespace lumbra::linktools {
namespace {

namespace fs = std::filesystem;
using vivarorer::mirror::testing::LoopbackClient;
using vivarorer::mirror::testing::Server;
using vivarorer::mirror::testing::Sha256Hex;

constexpr char kPinPath[] =
    "/quickjs-ng/quickjs/releases/download/v0.17.0/qjs-test";

// How a published release differs from a good one.
struct ReleaseOptions {
  std::string says;                 // what --version prints; "" the version
  std::string exe = ReleaseName();  // the executable's name in the zip
  std::string signer;               // "" the release key
  bool star = false;                // "*" before the name in SHA2-256SUMS
};

// Releases served by two sources on 127.0.0.1: the first answers the latest
// release with a redirect and sends its files on to the second; the second
// answers with {"tag"} and serves the files.
class InstallerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    key_fpr_ = gpg_.NewKey("Release <release@example.org>", "rsa2048");
    other_fpr_ = gpg_.NewKey("Other <other@example.org>", "rsa2048");
    ASSERT_FALSE(key_fpr_.empty());
    redirecting_ = std::make_unique<Server>([this](httplib::Server& s) {
      s.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
        if (req.path == "/yt-dlp/yt-dlp/releases/latest") {
          res.status = 302;
          res.set_header(
              "Location",
              "https://github.com/yt-dlp/yt-dlp/releases/tag/" + Latest());
          return;
        }
        res.status = 302;
        res.set_header("Location", serving_->Base() + req.path);
      });
    });
    serving_ = std::make_unique<Server>([this](httplib::Server& s) {
      s.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mu_);
        hits_[req.path]++;
        if (req.path == "/yt-dlp/yt-dlp/releases/latest") {
          res.set_content("{\"tag\":\"" + latest_ + "\"}", "application/json");
          return;
        }
        auto it = files_.find(req.path);
        if (it == files_.end()) {
          res.status = 404;
          return;
        }
        res.set_content(it->second, "application/octet-stream");
      });
    });
    env_.emplace("BRISEL_GITHUB_SOURCES",
                 redirecting_->Base() + " " + serving_->Base() + "/");
    qjs_ = "#!/bin/sh\necho 42\n";
    Put(kPinPath, qjs_);
    tools_.Dir = dir_.Join("tools");
    tools_.Client = [http = http_] { return http; };
    tools_.Key = gpg_.Export(key_fpr_, true);
    tools_.JS = Pinned{"v0.17.0", kPinPath, Sha256Hex(qjs_),
                       static_cast<int64_t>(qjs_.size())};
    tools_.Logf = [this](const std::string& l) {
      std::lock_guard lock(mu_);
      logs_.push_back(l);
    };
  }

  void Put(const std::string& path, const std::string& body) {
    std::lock_guard lock(mu_);
    files_[path] = body;
  }
  std::string Latest() {
    std::lock_guard lock(mu_);
    return latest_;
  }
  int Hits(const std::string& path) {
    std::lock_guard lock(mu_);
    return hits_[path];
  }

  // Publishes version as the latest release.
  void Publish(const std::string& version, ReleaseOptions o = {}) {
    const std::string stage =
        dir_.Join("stage-" + std::to_string(++published_));
    fs::create_directories(stage);
    const std::string exe = stage + "/" + o.exe;
    testutil::WriteFile(
        exe, "#!/bin/sh\necho " + (o.says.empty() ? version : o.says) + "\n");
    ::chmod(exe.c_str(), 0755);
    const std::string zip_path = stage + "/release.zip";
    auto zip = childproc::LookPath("zip");
    ASSERT_TRUE(zip.has_value());
    childproc::Command cmd{*zip, {"-q", "-X", zip_path, o.exe}, stage};
    ASSERT_TRUE(childproc::Run(core::Context::Background(), cmd, nullptr));
    const std::string archive = testutil::ReadFile(zip_path);
    const std::string name = ReleaseName() + ".zip";
    const std::string sums = Sha256Hex("other") + "  yt-dlp.exe\n" +
                             Sha256Hex(archive) + (o.star ? " *" : "  ") +
                             name + "\n";
    const std::string sig = gpg_.Sign(o.signer.empty() ? key_fpr_ : o.signer,
                                      sums, {"--digest-algo", "SHA256"});
    ASSERT_FALSE(sig.empty());
    const std::string base =
        "/yt-dlp/yt-dlp/releases/download/" + version + "/";
    Put(base + name, archive);
    Put(base + "SHA2-256SUMS", sums);
    Put(base + "SHA2-256SUMS.sig", sig);
    std::lock_guard lock(mu_);
    latest_ = version;
  }

  std::string LinkTarget() {
    std::error_code ec;
    return fs::read_symlink(tools_.YtDlpPath(), ec).string();
  }
  std::vector<std::string> VersionFolders() {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(tools_.Dir)) {
      std::string n = e.path().filename().string();
      if (n.starts_with("yt-dlp-")) out.push_back(n);
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  testing::GnuPG gpg_;
  std::string key_fpr_, other_fpr_;
  testutil::TempDir dir_;
  std::mutex mu_;
  std::map<std::string, std::string> files_;
  std::map<std::string, int> hits_;
  std::string latest_ = "2025.10.22";
  std::vector<std::string> logs_;
  std::unique_ptr<Server> redirecting_, serving_;
  std::optional<testutil::ScopedEnv> env_;
  std::shared_ptr<LoopbackClient> http_ = std::make_shared<LoopbackClient>();
  std::string qjs_;
  int published_ = 0;
  Tools tools_;
};

TEST_F(InstallerTest, InstallsAndUpdatesKeepingThePreviousRelease) {
  Publish("2025.10.22", {.star = true});
  std::vector<std::pair<int64_t, int64_t>> seen;
  auto path =
      tools_.Install(core::Context::Background(),
                     [&](int64_t d, int64_t t) { seen.emplace_back(d, t); });
  ASSERT_TRUE(path.has_value()) << path.error().Message();
  EXPECT_EQ(*path, tools_.Dir + "/yt-dlp");
  EXPECT_EQ(LinkTarget(), "yt-dlp-2025.10.22/" + ReleaseName());
  EXPECT_EQ(testutil::ReadFile(tools_.Dir + "/qjs"), qjs_);
  auto manifest =
      core::ParseJSON(testutil::ReadFile(tools_.Dir + "/tools.json"));
  ASSERT_TRUE(manifest.has_value());
  EXPECT_EQ((*manifest)["ytdlp"], "2025.10.22");
  EXPECT_EQ((*manifest)["quickjs"], "v0.17.0");
  EXPECT_TRUE(manifest->contains("checked"));
  EXPECT_EQ(testutil::ModeOf(tools_.Dir + "/tools.json"), 0644);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().first, seen.back().second)
      << "progress ends at the total";

  Publish("2025.11.02.1");
  const int pin_hits = Hits(kPinPath);
  auto changed =
      tools_.Check(core::Context::Background(), std::chrono::hours(24));
  ASSERT_TRUE(changed.has_value());
  EXPECT_FALSE(*changed) << "checked moments ago";
  changed = tools_.Check(core::Context::Background(), std::chrono::seconds(0));
  ASSERT_TRUE(changed.has_value()) << changed.error().Message();
  EXPECT_TRUE(*changed);
  EXPECT_EQ(LinkTarget(), "yt-dlp-2025.11.02.1/" + ReleaseName());
  EXPECT_EQ(VersionFolders(), (std::vector<std::string>{
                                  "yt-dlp-2025.10.22", "yt-dlp-2025.11.02.1"}));
  EXPECT_EQ(Hits(kPinPath), pin_hits) << "QuickJS was current";

  Publish("2025.12.01");
  ASSERT_TRUE(
      tools_.Check(core::Context::Background(), std::chrono::seconds(0)));
  EXPECT_EQ(VersionFolders(), (std::vector<std::string>{"yt-dlp-2025.11.02.1",
                                                        "yt-dlp-2025.12.01"}));
  for (const auto& e : fs::directory_iterator(tools_.Dir)) {
    EXPECT_FALSE(e.path().filename().string().starts_with(".")) << e.path();
  }

  tools_.Remove();
  EXPECT_TRUE(VersionFolders().empty());
  EXPECT_FALSE(fs::exists(tools_.Dir + "/qjs"));
  EXPECT_FALSE(fs::exists(tools_.Dir + "/tools.json"));
}

TEST_F(InstallerTest, ABadReleaseLeavesTheOldLink) {
  Publish("2025.10.22");
  ASSERT_TRUE(tools_.Install(core::Context::Background(), nullptr));
  struct Case {
    const char* name;
    ReleaseOptions options;
    std::string code;  // the job error's code
    std::string text;  // a part of its message
  };
  const Case kCases[] = {
      {"signed by another key",
       {.signer = other_fpr_},
       "url.checksum",
       "url.checksum: SHA2-256SUMS: linktools: bad signature"},
      {"no executable",
       {.exe = "yt-dlp_macos"},
       "linktools.download",
       "linktools: " + ReleaseName() + " is not in the release"},
      {"another version inside",
       {.says = "2024.01.01"},
       "linktools.download",
       "linktools: the new yt-dlp says it is \"2024.01.01\", not 2025.11.01"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Publish("2025.11.01", c.options);
    auto exec = InstallExecutor(tools_, nullptr);
    jobs::Job job;
    auto r = exec->Run(core::Context::Background(), job, nullptr, nullptr);
    ASSERT_FALSE(r.has_value());
    const jobs::Error* je = core::As<jobs::Error>(r.error());
    ASSERT_NE(je, nullptr) << r.error().Message();
    EXPECT_EQ(je->Code, c.code);
    EXPECT_NE(je->Message.find(c.text), std::string::npos) << je->Message;
    EXPECT_EQ(LinkTarget(), "yt-dlp-2025.10.22/" + ReleaseName());
    EXPECT_EQ(tools_.Status().YtDlp, "2025.10.22");
  }
}

TEST_F(InstallerTest, ChecksThatFindNothingToDo) {
  // Nothing installed: nothing asked.
  auto r = tools_.Check(core::Context::Background(), std::chrono::hours(24));
  ASSERT_TRUE(r.has_value());
  EXPECT_FALSE(*r);
  EXPECT_EQ(http_->requests, 0);

  Publish("2025.10.22");
  ASSERT_TRUE(tools_.Install(core::Context::Background(), nullptr));
  const int pin_hits = Hits(kPinPath);
  const int zips = Hits("/yt-dlp/yt-dlp/releases/download/2025.10.22/" +
                        ReleaseName() + ".zip");
  // Checked ten minutes ago: current.
  tools_.Now = [] {
    return std::chrono::system_clock::now() + std::chrono::minutes(10);
  };
  r = tools_.Check(core::Context::Background(), std::chrono::hours(24));
  ASSERT_TRUE(r.has_value());
  EXPECT_FALSE(*r);
  // Without "qjs" QuickJS comes again; yt-dlp has no newer release.
  fs::remove(tools_.Dir + "/qjs");
  r = tools_.Check(core::Context::Background(), std::chrono::hours(24));
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_FALSE(*r);
  EXPECT_TRUE(fs::exists(tools_.Dir + "/qjs"));
  EXPECT_GT(Hits(kPinPath), pin_hits);
  EXPECT_EQ(Hits("/yt-dlp/yt-dlp/releases/download/2025.10.22/" +
                 ReleaseName() + ".zip"),
            zips);
}

TEST_F(InstallerTest, OddLatestTagsAreRefused) {
  Publish("2025.10.22");
  {
    std::lock_guard lock(mu_);
    latest_ = "v2025.10.22";
  }
  auto r = tools_.Install(core::Context::Background(), nullptr);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().Message().starts_with("linktools: latest yt-dlp: "))
      << r.error().Message();
  EXPECT_FALSE(fs::exists(tools_.YtDlpPath()));
}

TEST_F(InstallerTest, TheBuiltInPinWithoutADigestSkipsQuickJS) {
  Publish("2025.10.22");
  tools_.JS = Pinned{};
  ASSERT_TRUE(tools_.Install(core::Context::Background(), nullptr));
  EXPECT_FALSE(fs::exists(tools_.Dir + "/qjs"));
  EXPECT_EQ(tools_.Status().QuickJS, "");
  tools_.Now = [] {
    return std::chrono::system_clock::now() + std::chrono::minutes(1);
  };
  const int requests = http_->requests;
  auto r = tools_.Check(core::Context::Background(), std::chrono::hours(1));
  ASSERT_TRUE(r.has_value());
  EXPECT_FALSE(*r);
  EXPECT_EQ(http_->requests, requests) << "no update was run";
}

TEST(InstallSpecTest, Fields) {
  jobs::Spec s = InstallSpec("Install yt-dlp");
  EXPECT_EQ(s.Kind, "linktools.install");
  EXPECT_EQ(s.Lane, "net");
  EXPECT_EQ(s.Priority, 10);
  EXPECT_EQ(s.Params, "{}");
  EXPECT_EQ(s.Title, "Install yt-dlp");
  EXPECT_EQ(s.Owner, "app:linktools");
  EXPECT_TRUE(s.Idempotent);
  EXPECT_TRUE(s.After.empty());
}

}  // namespace
}  // namespace lumbra::linktools
