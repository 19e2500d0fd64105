#include "linktools/mirror_http.h"

#include <utility>

namespace lumbra::linktools {
namespace {

namespace mirror = vivarorer::mirror;

class BodyOf : public mirror::BodyReader {
 public:
  explicit BodyOf(std::unique_ptr<netclient::Body> body)
      : body_(std::move(body)) {}
  core::Result<size_t> Read(char* buf, size_t n) override {
    return body_->Read(buf, n);
  }

 private:
  std::unique_ptr<netclient::Body> body_;
};

class ClientOf : public mirror::HTTPClient {
 public:
  explicit ClientOf(netclient::Client client) : client_(std::move(client)) {}

  core::Result<mirror::Response> Get(const core::Context& ctx,
                                     const std::string& url,
                                     bool follow) override {
    core::Result<netclient::Response> r;
    if (follow) {
      r = client_.Get(ctx, url);
    } else {
      netclient::Request req;
      req.ctx = ctx;
      req.url = url;
      r = client_.transport()->RoundTrip(req);
    }
    if (!r) return core::Fail(r.error());
    mirror::Response out;
    out.Code = r->status;
    out.Status = r->status_line;
    out.Location = r->header.Get("Location");
    out.Length = r->content_length;
    out.Body = std::make_unique<BodyOf>(std::move(r->body));
    return out;
  }

  void CloseIdleConnections() override {
    client_.transport()->CloseIdleConnections();
  }

 private:
  netclient::Client client_;
};

}  // namespace

std::shared_ptr<mirror::HTTPClient> MirrorHTTP(netclient::Client client) {
  return std::make_shared<ClientOf>(std::move(client));
}

}  // namespace lumbra::linktools
