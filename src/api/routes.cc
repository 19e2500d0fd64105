// The route table, the router, the status route and pairing.
#include <nlohmann/json.hpp>

#include "api/clients.h"
#include "api/records.h"
#include "api/server.h"
#include "core/format.h"
#include "core/strings.h"
#include "i18n/i18n.h"
#include "library/library.h"

namespace lumbra::api {

struct Server::RouteEntry {
  std::string_view method;
  std::string_view pattern;  // "{id}" stands for one non-empty segment
  Method fn;
};

namespace {

std::vector<std::string_view> Segments(std::string_view path) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    out.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return out;
}

// Whether path matches pattern, with the {id} segments in params.
bool Match(std::string_view pattern, std::string_view path,
           std::vector<std::string>& params) {
  auto want = Segments(pattern);
  auto got = Segments(path);
  if (want.size() != got.size()) return false;
  std::vector<std::string> found;
  for (size_t i = 0; i < want.size(); ++i) {
    if (want[i] == "{id}") {
      if (got[i].empty()) return false;
      found.emplace_back(got[i]);
    } else if (want[i] != got[i]) {
      return false;
    }
  }
  params = std::move(found);
  return true;
}

core::Json LibraryJSON(const library::Library& lib) {
  auto meta = lib.Meta();
  core::Json j = core::Json::object();
  j["id"] = meta.ID;
  j["name"] = meta.Name;
  return j;
}

// An install id: 8 to 64 of A-Z, a-z, 0-9, "-" and "_".
bool ValidInstallID(std::string_view id) {
  if (id.size() < 8 || id.size() > 64) return false;
  for (char c : id) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
              (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::string BrowserOf(std::string_view origin) {
  return core::ToLowerASCII(origin).starts_with("safari-web-extension:")
             ? "Safari"
             : "Chrome";
}


}  // namespace

void Server::Route(Request& req, Response& res) {
  static const RouteEntry kRoutes[] = {
      {"GET", "/v1/status", &Server::Status},
      {"POST", "/v1/pair", &Server::Pair},
      {"GET", "/v1/items", &Server::ListItems},
      {"GET", "/v1/items/{id}", &Server::GetItem},
      {"POST", "/v1/items", &Server::AddItems},
      {"GET", "/v1/items/{id}/thumbnail", &Server::Thumbnail},
      {"GET", "/v1/items/{id}/file", &Server::File},
      {"GET", "/v1/folders", &Server::ListFolders},
      {"GET", "/v1/tags", &Server::ListTags},
      {"PATCH", "/v1/items/{id}", &Server::EditItem},
      {"DELETE", "/v1/items/{id}", &Server::TrashItem},
      {"POST", "/v1/items/{id}/restore", &Server::RestoreItem},
      {"POST", "/v1/folders", &Server::CreateFolder},
      {"GET", "/v1/jobs/{id}", &Server::GetJob},
      {"POST", "/v1/collect/sync", &Server::ListSync},
  };
  if (req.path == "/mcp" && o_.MCP) {
    o_.MCP(req, res);
    return;
  }
  std::string_view method = req.method;
  if (method == "HEAD") method = "GET";
  for (const auto& r : kRoutes) {
    if (r.method == method && Match(r.pattern, req.path, req.params)) {
      (this->*r.fn)(req, res);
      return;
    }
  }
  WriteError(res, 404, "not_found", "no such endpoint: see docs/api.zh-CN.md");
}

void Server::Status(Request& req, Response& res) {
  core::Json j = core::Json::object();
  j["app"] = "Lumbra";
  j["version"] = o_.AppVersion ? o_.AppVersion() : "";
  j["api"] = 1;
  j["authorized"] = !req.scope.empty();
  j["pairing"] = o_.Clients != nullptr;
  j["features"] = {"clip", "sync", "listsync"};
  j["language"] = o_.Language ? o_.Language() : std::string(i18n::Locale());
  if (!req.scope.empty()) {
    j["scope"] = req.scope;
    if (auto lib = LibFor(&req)) j["library"] = LibraryJSON(*lib);
  }
  WriteJSON(res, 200, j);
}

void Server::Pair(Request& req, Response& res) {
  std::string origin = req.Header("Origin");
  if (o_.Clients == nullptr || !PairOriginAllowed(origin)) {
    WriteError(res, 403, "pairing_refused",
               "only Lumbra's browser extension may pair");
    return;
  }
  if (pairs_.Blocked()) {
    WriteError(res, 429, "too_many_attempts", "too many pairings: wait a minute");
    return;
  }
  pairs_.Add();
  auto bad = [&res] {
    WriteError(res, 400, "bad_request",
               "send {client, browser}: client is the extension's install id");
  };
  auto body = ReadBody(req, 4096);
  if (!body) return bad();
  auto doc = core::ParseJSON(*body);
  if (!doc || !doc->is_object()) return bad();
  std::string id = TextField(*doc, "client");
  if (!ValidInstallID(id)) return bad();
  std::string browser(core::TrimSpace(TextField(*doc, "browser")));
  if (browser.empty() || browser.size() > 40) browser = BrowserOf(origin);
  auto blocked = [&res] {
    WriteError(res, 403, "pairing_blocked",
               "this browser was disconnected in Lumbra → Settings → Browser "
               "extension: allow it there");
  };
  if (o_.Clients->Blocked(id)) return blocked();

  // Any local program can send an extension's Origin, so a token is only
  // given for the code that the user was shown.
  const core::Json* code = core::FindKey(*doc, "code");
  if (code == nullptr) {
    auto [text, expires] = codes_.Issue(id, Now());
    std::string line =
        core::Sprintf("api: pairing request from %s (%s): code %s, valid 5 minutes",
                      browser, origin, text);
    Log(line);
    std::fprintf(stderr, "%s\n", line.c_str());
    core::Json j = core::Json::object();
    j["pending"] = true;
    j["expires"] = core::FormatRFC3339(expires, true);
    WriteJSON(res, 202, j);
    return;
  }
  if (!code->is_string() || !codes_.Redeem(id, code->get<std::string>(), Now())) {
    WriteError(res, 403, "pairing_code", "wrong or expired pairing code: pair again");
    return;
  }

  auto paired = o_.Clients->Pair(id, browser, origin, Now());
  if (!paired) {
    if (core::Is(paired.error(), ErrBrowserDisconnected)) return blocked();
    WriteError(res, 500, "pair_failed", paired.error().Message());
    return;
  }
  if (o_.OnPaired) {
    Client c;
    c.ID = id;
    c.Browser = browser;
    c.Origin = origin;
    o_.OnPaired(c, paired->IsNew);
  }
  core::Json j = core::Json::object();
  j["token"] = paired->Token;
  j["scope"] = kScopeCollect;
  if (auto lib = LibFor(&req)) j["library"] = LibraryJSON(*lib);
  WriteJSON(res, 200, j);
}

}  // namespace lumbra::api
