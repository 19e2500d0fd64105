#include <httplib.h>

#include <chrono>
#include <deque>
#include <regex>
#include <thread>

#include "preview/test_util.h"
#include "tokentable/table.h"

namespace lumbra::preview {
namespace {

using testing::MemWriter;
using testing::URLPath;

// Serves a handler of the scheme on 127.0.0.1: each request runs the handler
// on a thread of its own whose writes reach the client as chunks.
class HTTPServer {
 public:
  explicit HTTPServer(Handler handler) : handler_(std::move(handler)) {
    server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      Handle(req, res);
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~HTTPServer() {
    server_.stop();
    thread_.join();
    for (auto& t : handlers_) t.join();
  }
  httplib::Client Client() const { return httplib::Client("127.0.0.1", port_); }

 private:
  struct Pipe : ResponseWriter {
    std::mutex mu;
    std::condition_variable cv;
    httplib::Headers headers;
    int status = 0;
    std::deque<std::string> chunks;
    bool ended = false;
    void SetHeader(std::string_view n, std::string_view v) override {
      std::lock_guard lock(mu);
      headers.emplace(std::string(n), std::string(v));
    }
    void WriteHeader(int s) override {
      std::lock_guard lock(mu);
      if (status == 0) status = s;
      cv.notify_all();
    }
    core::Result<void> Write(std::string_view data) override {
      std::lock_guard lock(mu);
      if (status == 0) status = 200;
      chunks.emplace_back(data);
      cv.notify_all();
      return {};
    }
    bool Flush() override { return true; }
    void End() {
      std::lock_guard lock(mu);
      ended = true;
      cv.notify_all();
    }
  };

  void Handle(const httplib::Request& in, httplib::Response& res) {
    auto pipe = std::make_shared<Pipe>();
    Request req;
    req.Method = in.method;
    req.Path = in.path;
    for (const auto& [k, v] : in.headers) req.Headers[k] = v;
    {
      std::lock_guard lock(mu_);
      handlers_.emplace_back([this, pipe, req] {
        handler_(req, *pipe);
        pipe->End();
      });
    }
    std::unique_lock lock(pipe->mu);
    pipe->cv.wait(lock, [&] { return pipe->status != 0 || pipe->ended; });
    res.status = pipe->status == 0 ? 200 : pipe->status;
    std::string type = "application/octet-stream";
    for (const auto& [k, v] : pipe->headers) {
      if (k == "Content-Type") {
        type = v;
      } else if (k != "Content-Length") {
        res.set_header(k, v);
      }
    }
    if (in.method == "HEAD" || (pipe->ended && pipe->chunks.empty())) {
      res.set_header("Content-Type", type);
      return;
    }
    res.set_chunked_content_provider(type, [pipe](size_t, httplib::DataSink& sink) {
      std::unique_lock lock(pipe->mu);
      pipe->cv.wait(lock, [&] { return !pipe->chunks.empty() || pipe->ended; });
      if (!pipe->chunks.empty()) {
        std::string chunk = std::move(pipe->chunks.front());
        pipe->chunks.pop_front();
        lock.unlock();
        return sink.write(chunk.data(), chunk.size());
      }
      sink.done();
      return true;
    });
  }

  Handler handler_;
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mu_;
  std::vector<std::thread> handlers_;
};

class SchemeTest : public testing::PreviewTest {};

TEST_F(SchemeTest, OpenOfAnMP4ServesItOverHTTPWithRanges) {
  ASSERT_EQ(ffmpeg::testing::MakeMedia(
                {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10:duration=1",
                 "-f", "lavfi", "-i", "sine=duration=1", "-c:v", "libx264",
                 "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest",
                 "file:" + File("clip one.mp4")}),
            "");
  auto item = AddItem("i1", "clip one.mp4", "video", "h264", "aac");
  auto src = Svc().Open(core::Context::Background(), item);
  ASSERT_TRUE(src) << src.error().Message();
  EXPECT_EQ(src->Plan.Action, "direct");
  EXPECT_TRUE(std::regex_match(
      src->URL,
      std::regex("lumbramedia://localhost/f/[0-9a-f]{24}/clip%20one\\.mp4")))
      << src->URL;

  testutil::WriteFile(File("pic.svg"), "<svg xmlns='http://www.w3.org/2000/svg'/>");
  auto svg = Svc().FileURL(File("pic.svg"));
  ASSERT_TRUE(svg);

  HTTPServer server(Svc().MakeHandler());
  auto client = server.Client();
  auto res = client.Get(URLPath(src->URL), {{"Range", "bytes=0-1"}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 206);
  EXPECT_EQ(res->body.size(), 2u);
  EXPECT_EQ(res->get_header_value("Content-Type"), "video/mp4");
  EXPECT_EQ(res->get_header_value("X-Content-Type-Options"), "nosniff");
  EXPECT_FALSE(res->has_header("Content-Security-Policy"));
  EXPECT_EQ(res->get_header_value("Accept-Ranges"), "bytes");

  res = client.Get(URLPath(*svg));
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->get_header_value("Content-Security-Policy"), kSandboxPolicy);
  EXPECT_EQ(res->get_header_value("Content-Type"), "image/svg+xml");

  res = client.Get("/f/0123456789abcdef01234567/clip.mp4");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 404);
  EXPECT_EQ(res->body, "404 page not found\n");
}

// A file of ten bytes served with the request's headers.
class FileResponseTest : public testing::PreviewTest {
 protected:
  void SetUp() override {
    PreviewTest::SetUp();
    testutil::WriteFile(File("ten.bin"), "0123456789");
    auto url = Svc().FileURL(File("ten.bin"));
    ASSERT_TRUE(url);
    path_ = URLPath(*url);
  }
  MemWriter Get(std::map<std::string, std::string> headers,
                std::string method = "GET") {
    Request req;
    req.Method = method;
    req.Path = path_;
    req.Headers = std::move(headers);
    MemWriter w;
    Svc().Serve(req, w);
    return w;
  }
  std::string path_;
};

TEST_F(FileResponseTest, OneRangeOrSuffixAnd416) {
  struct Case {
    std::string range;
    int status;
    std::string body;
    std::string content_range;
  };
  const Case cases[] = {
      {"", 200, "0123456789", ""},
      {"bytes=0-1", 206, "01", "bytes 0-1/10"},
      {"bytes=7-", 206, "789", "bytes 7-9/10"},
      {"bytes=8-20", 206, "89", "bytes 8-9/10"},
      {"bytes=-3", 206, "789", "bytes 7-9/10"},
      {"bytes=-30", 206, "0123456789", "bytes 0-9/10"},
      {"bytes=10-", 416, "", "bytes */10"},
      {"bytes=-0", 416, "", "bytes */10"},
      {"bytes=0-1,4-5", 200, "0123456789", ""},  // several ranges: whole file
      {"bytes=5-2", 200, "0123456789", ""},      // malformed: ignored
      {"items=0-1", 200, "0123456789", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.range);
    auto w = Get(c.range.empty() ? std::map<std::string, std::string>{}
                                 : std::map<std::string, std::string>{{"Range", c.range}});
    EXPECT_EQ(w.status, c.status);
    EXPECT_EQ(w.body, c.body);
    EXPECT_EQ(w.Header("Content-Range"), c.content_range);
    if (c.status != 416) {
      EXPECT_EQ(w.Header("Content-Length"), std::to_string(c.body.size()));
    }
  }
}

TEST_F(FileResponseTest, ConditionsOnTheModificationTime) {
  auto first = Get({});
  const std::string modified = first.Header("Last-Modified");
  ASSERT_FALSE(modified.empty());
  const std::string before = "Mon, 01 Jan 2001 00:00:00 GMT";
  struct Case {
    std::map<std::string, std::string> headers;
    int status;
    std::string body;
  };
  const Case cases[] = {
      {{{"If-Modified-Since", modified}}, 304, ""},
      {{{"If-Modified-Since", before}}, 200, "0123456789"},
      {{{"If-Modified-Since", "not a date"}}, 200, "0123456789"},
      {{{"If-Unmodified-Since", before}}, 412, ""},
      {{{"If-Unmodified-Since", modified}}, 200, "0123456789"},
      {{{"If-None-Match", "*"}}, 304, ""},
      {{{"If-None-Match", "\"x\""}, {"If-Modified-Since", modified}}, 200,
       "0123456789"},  // If-None-Match voids If-Modified-Since
      {{{"If-Match", "\"x\""}}, 412, ""},
      {{{"If-Match", "*"}}, 200, "0123456789"},
      {{{"Range", "bytes=0-1"}, {"If-Range", modified}}, 206, "01"},
      {{{"Range", "bytes=0-1"}, {"If-Range", before}}, 200, "0123456789"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.headers.begin()->first + ": " + c.headers.begin()->second);
    auto w = Get(c.headers);
    EXPECT_EQ(w.status, c.status);
    EXPECT_EQ(w.body, c.body);
  }
}

TEST_F(FileResponseTest, HeadSendsHeadersOnly) {
  auto w = Get({}, "HEAD");
  EXPECT_EQ(w.status, 200);
  EXPECT_EQ(w.body, "");
  EXPECT_EQ(w.Header("Content-Length"), "10");
  EXPECT_EQ(w.Header("Accept-Ranges"), "bytes");
}

TEST_F(FileResponseTest, PathsThatServeAndPathsThatDoNot) {
  const std::string token = path_.substr(3, 24);
  struct Case {
    std::string path;
    int status;
  };
  const Case cases[] = {
      {path_, 200},
      {"/f/" + token, 200},  // the name part is only a hint
      {"/x/" + token + "/ten.bin", 404},
      {"/f", 404},
      {"", 404},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    Request req;
    req.Path = c.path;
    MemWriter w;
    Svc().Serve(req, w);
    EXPECT_EQ(w.status, c.status);
  }
  Svc().Forget(files_);
  MemWriter w;
  Request req;
  req.Path = path_;
  Svc().Serve(req, w);
  EXPECT_EQ(w.status, 404);
  EXPECT_EQ(w.body, "404 page not found\n");
}

TEST(SchemeTypes, TypesAndThePolicy) {
  struct Case {
    std::string name;
    std::string type;
    bool sandboxed;
  };
  const Case cases[] = {
      {"a.MP4", "video/mp4", false},     {"a.m4a", "audio/mp4", false},
      {"a.pdf", "application/pdf", false}, {"a.jpg", "image/jpeg", false},
      {"a.svg", "image/svg+xml", true},  {"a.html", "", true},
      {"a.jpeg", "", true},              {"noext", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MediaType(c.name), c.type);
    EXPECT_EQ(Sandboxed(MediaType(c.name)), c.sandboxed);
  }
  EXPECT_EQ(EscapeSegment("a b?c/d.mp4"), "a%20b%3Fc%2Fd.mp4");
}

}  // namespace
}  // namespace lumbra::preview
