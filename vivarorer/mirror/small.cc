#include <condition_variable>
#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "core/format.h"
#include "core/strings.h"
#include "vivarorer/mirror/client.h"
#include "vivarorer/mirror/sources.h"

namespace vivarorer::mirror {

namespace core = lumbra::core;

namespace {

constexpr int64_t kLatestLimit = 65536;

// Reads body into out until its end or more than limit bytes.
core::Result<void> ReadUpTo(BodyReader& body, int64_t limit, std::string& out) {
  char buf[16384];
  while (static_cast<int64_t>(out.size()) <= limit) {
    auto n = body.Read(buf, sizeof buf);
    if (!n) return core::Fail(n.error());
    if (*n == 0) return {};
    out.append(buf, *n);
  }
  return {};
}

std::string LastElement(std::string_view path) {
  while (path.ends_with("/")) path.remove_suffix(1);
  size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path
                                                     : path.substr(slash + 1));
}

core::Result<std::shared_ptr<HTTPClient>> HTTPOf(const Client& c) {
  std::shared_ptr<HTTPClient> http = c.HTTP ? c.HTTP() : nullptr;
  if (!http) return core::Fail("mirror: no HTTP client");
  return http;
}

}  // namespace

std::vector<std::string> Client::sources() const {
  if (!Sources.empty()) return Clean(Sources);
  return mirror::Sources("");
}

core::Result<std::string> Client::Small(const core::Context& ctx,
                                        std::string_view base,
                                        std::string_view path,
                                        int64_t limit) const {
  auto http = HTTPOf(*this);
  if (!http) return core::Fail(http.error());
  const std::string url = std::string(base) + std::string(path);
  auto resp = (*http)->Get(ctx, url, true);
  if (!resp) return core::Fail(resp.error());
  if (resp->Code != 200) {
    return core::Fail(StatusError{url, resp->Status, resp->Code}.ToError());
  }
  std::string out;
  if (auto r = ReadUpTo(*resp->Body, limit, out); !r) {
    return core::Fail(r.error());
  }
  if (static_cast<int64_t>(out.size()) > limit) {
    return core::Fail(
        core::Errorf("%s is larger than %d bytes", LastElement(path), limit));
  }
  return out;
}

core::Result<Found> Client::Latest(
    const core::Context& ctx, std::string_view repo,
    const std::function<bool(std::string_view)>& accept) const {
  std::string name(repo);
  while (name.starts_with("/")) name.erase(0, 1);
  while (name.ends_with("/")) name.pop_back();
  auto step = [&](const core::Context& c,
                  const std::string& base) -> core::Result<std::string> {
    auto http = HTTPOf(*this);
    if (!http) return core::Fail(http.error());
    const std::string url = base + "/" + name + "/releases/latest";
    auto resp = (*http)->Get(c, url, false);
    if (!resp) return core::Fail(resp.error());
    if (resp->Code == 200) {
      std::string body;
      auto r = ReadUpTo(*resp->Body, kLatestLimit, body);
      std::string tag;
      if (r) {
        body.resize(std::min<size_t>(body.size(), kLatestLimit));
        auto j = nlohmann::json::parse(body, nullptr, false);
        if (j.is_object() && j.contains("tag") && j["tag"].is_string()) {
          tag = j["tag"].get<std::string>();
        }
      }
      if (tag.empty()) {
        return core::Fail(core::Errorf(
            "latest release of %s: not a redirect or {\"tag\"}", name));
      }
      if (tag.find_first_of("/\\") != std::string::npos || tag == "." ||
          tag == ".." || (accept && !accept(tag))) {
        return core::Fail(
            core::Errorf("latest release of %s: unexpected tag %q", name, tag));
      }
      return tag;
    }
    if (resp->Code >= 300 && resp->Code < 400 && !resp->Location.empty()) {
      std::string loc = resp->Location;
      std::string_view path = loc;
      if (size_t q = path.find_first_of("?#"); q != std::string_view::npos) {
        path = path.substr(0, q);
      }
      while (path.ends_with("/")) path.remove_suffix(1);
      std::string elem = LastElement(path);
      if (loc.find("/releases/tag/") == std::string::npos || elem.empty() ||
          elem == "." || elem == "/" || (accept && !accept(elem))) {
        return core::Fail(
            core::Errorf("latest release of %s: unexpected %q", name, loc));
      }
      return elem;
    }
    return core::Fail(StatusError{url, resp->Status, resp->Code}.ToError());
  };
  return Try(ctx, *this, step);
}

core::Result<Found> Try(
    const core::Context& ctx, const Client& client,
    const std::function<core::Result<std::string>(
        const core::Context&, const std::string& base)>& fn) {
  const std::vector<std::string> bases = client.sources();
  if (bases.empty()) return Found{};
  if (bases.size() == 1) {
    auto r = fn(ctx, bases[0]);
    if (!r) return core::Fail(core::Errorf("%s: %w", bases[0], r.error()));
    return Found{*r, bases[0]};
  }
  auto [tctx, cancel] = core::WithCancel(ctx);
  struct Outcome {
    std::string base;
    core::Result<std::string> value;
  };
  std::mutex mu;
  std::condition_variable cv;
  std::deque<Outcome> results;
  std::vector<std::jthread> tasks;
  for (const std::string& base : bases) {
    tasks.emplace_back([&, base, c = tctx] {
      auto r = fn(c, base);
      std::lock_guard lock(mu);
      results.push_back({base, std::move(r)});
      cv.notify_all();
    });
  }
  std::vector<core::Error> errs;
  std::optional<Found> won;
  for (size_t got = 0; got < bases.size() && !won; got++) {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return !results.empty(); });
    Outcome o = std::move(results.front());
    results.pop_front();
    lock.unlock();
    if (o.value) {
      won = Found{*o.value, o.base};
    } else {
      errs.push_back(core::Errorf("%s: %w", o.base, o.value.error()));
    }
  }
  cancel();
  tasks.clear();  // the others were cancelled: they end soon
  if (won) return *won;
  if (ctx.Done()) return core::Fail(*ctx.Err());
  return core::Fail(Joined(errs));
}

}  // namespace vivarorer::mirror
