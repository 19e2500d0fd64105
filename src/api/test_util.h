// Helpers of the API's tests: requests made in place and answered by
// Server::Handle without a socket, and their JSON bodies.
#ifndef LUMBRA_API_TEST_UTIL_H_
#define LUMBRA_API_TEST_UTIL_H_

#include <initializer_list>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "api/http.h"
#include "api/server.h"

namespace lumbra::api::apitest {

// A request from 127.0.0.1 with the headers given; the path may carry a
// query ("?a=1&b=2", not decoded).
inline Request Req(std::string method, std::string target,
                   std::initializer_list<HeaderField> headers = {},
                   std::string body = "") {
  Request r;
  r.method = std::move(method);
  size_t q = target.find('?');
  r.path = target.substr(0, q);
  if (q != std::string::npos) {
    std::string rest = target.substr(q + 1);
    size_t start = 0;
    while (start <= rest.size()) {
      size_t amp = rest.find('&', start);
      if (amp == std::string::npos) amp = rest.size();
      std::string pair = rest.substr(start, amp - start);
      size_t eq = pair.find('=');
      r.query.emplace_back(pair.substr(0, eq),
                           eq == std::string::npos ? "" : pair.substr(eq + 1));
      start = amp + 1;
    }
  }
  r.headers.emplace_back("Host", "127.0.0.1:41617");
  for (const auto& h : headers) r.headers.push_back(h);
  if (!body.empty()) {
    r.content_length = static_cast<int64_t>(body.size());
    r.body = [body](const auto& sink) { return sink(body.data(), body.size()); };
  }
  return r;
}

inline HeaderField Bearer(const std::string& token) {
  return {"Authorization", "Bearer " + token};
}

// The answer of the server to the request.
inline Response Call(Server& s, Request req) {
  Response res;
  s.Handle(req, res);
  return res;
}

// The answer's body as JSON (null when it is not JSON).
inline nlohmann::json Body(const Response& res) {
  return nlohmann::json::parse(res.body, nullptr, false);
}

// The answer's error code; "" when it is no error.
inline std::string Code(const Response& res) {
  auto j = Body(res);
  if (!j.is_object() || !j.contains("error")) return "";
  return j["error"].value("code", "");
}

}  // namespace lumbra::api::apitest

#endif  // LUMBRA_API_TEST_UTIL_H_
