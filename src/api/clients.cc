#include "api/clients.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "api/records.h"
#include "api/tokens.h"
#include "atomicfile/read.h"
#include "atomicfile/write.h"
#include "core/json.h"

namespace lumbra::api {

const core::Error ErrBrowserDisconnected = core::Error::Sentinel(
    "api: this browser was disconnected in Lumbra's settings");

namespace {

constexpr int64_t kMaxFile = 1 << 20;

core::Json ToJSON(const Client& c) {
  core::Json j = core::Json::object();
  j["id"] = c.ID;
  j["browser"] = c.Browser;
  j["origin"] = c.Origin;
  j["hash"] = c.Hash;
  j["paired"] = core::FormatRFC3339(c.Paired);
  if (c.LastSeen != core::Time{}) j["lastSeen"] = core::FormatRFC3339(c.LastSeen);
  if (c.Revoked) j["revoked"] = true;
  return j;
}


core::Time TimeOf(const core::Json& obj, std::string_view key) {
  auto t = core::ParseRFC3339(TextField(obj, key));
  return t ? *t : core::Time{};
}

std::optional<Client> FromJSON(const core::Json& j) {
  if (!j.is_object()) return std::nullopt;
  Client c;
  c.ID = TextField(j, "id");
  c.Browser = TextField(j, "browser");
  c.Origin = TextField(j, "origin");
  c.Hash = TextField(j, "hash");
  c.Paired = TimeOf(j, "paired");
  c.LastSeen = TimeOf(j, "lastSeen");
  const core::Json* revoked = core::FindKey(j, "revoked");
  c.Revoked = revoked != nullptr && revoked->is_boolean() && revoked->get<bool>();
  return c;
}

}  // namespace

Clients Clients::Open(std::string path) {
  Clients out(std::move(path));
  if (!out.path_.empty()) {
    auto data = atomicfile::ReadSmall(out.path_, kMaxFile);
    if (data) {
      auto doc = core::ParseJSON(*data);
      if (doc && doc->is_array()) {
        for (const auto& entry : *doc) {
          if (auto c = FromJSON(entry)) out.list_.push_back(std::move(*c));
        }
      }
    }
  }
  out.BoundLocked("");
  return out;
}

Clients::Clients(Clients&& other) noexcept {
  std::lock_guard lock(other.mu_);
  path_ = std::move(other.path_);
  list_ = std::move(other.list_);
  seen_saved_ = other.seen_saved_;
}

std::vector<Client> Clients::List() const {
  std::vector<Client> out;
  {
    std::lock_guard lock(mu_);
    out = list_;
  }
  std::stable_sort(out.begin(), out.end(), [](const Client& a, const Client& b) {
    return a.Paired > b.Paired;
  });
  return out;
}

core::Result<void> Clients::SaveLocked() const {
  if (path_.empty()) return {};
  core::Json doc = core::Json::array();
  for (const auto& c : list_) doc.push_back(ToJSON(c));
  return atomicfile::WriteJSON(path_, doc, 0600);
}

void Clients::BoundLocked(std::string_view spared) {
  for (;;) {
    int connected = 0;
    for (const auto& c : list_) connected += !c.Revoked;
    if (connected <= kMaxClients) return;
    auto oldest = list_.end();
    for (auto it = list_.begin(); it != list_.end(); ++it) {
      if (it->Revoked || it->ID == spared) continue;
      if (oldest == list_.end() || it->LastSeen < oldest->LastSeen) oldest = it;
    }
    if (oldest == list_.end()) return;
    list_.erase(oldest);
  }
}

core::Result<Paired> Clients::Pair(std::string_view id, std::string_view browser,
                                   std::string_view origin, core::Time now) {
  std::lock_guard lock(mu_);
  std::string token = NewClientToken();
  auto it = std::find_if(list_.begin(), list_.end(),
                         [&](const Client& c) { return c.ID == id; });
  if (it != list_.end() && it->Revoked) {
    return core::Fail(ErrBrowserDisconnected);
  }
  Client rec{std::string(id), std::string(browser), std::string(origin),
             HashToken(token), now, now, false};
  bool is_new = it == list_.end();
  if (is_new) {
    list_.push_back(std::move(rec));
    BoundLocked(id);
  } else {
    *it = std::move(rec);
  }
  Paired out{std::move(token), is_new};
  if (auto saved = SaveLocked(); !saved) return core::Fail(saved.error());
  return out;
}

std::optional<Client> Clients::Check(std::string_view token, core::Time now) {
  if (!token.starts_with(kClientTokenPrefix)) return std::nullopt;
  std::string hash = HashToken(token);
  std::lock_guard lock(mu_);
  for (auto& c : list_) {
    if (c.Revoked || c.Hash.empty() || !SecretsEqual(c.Hash, hash)) continue;
    c.LastSeen = now;
    if (now - seen_saved_ > std::chrono::seconds(60)) {
      seen_saved_ = now;
      (void)SaveLocked();  // LastSeen is a convenience; a failed save waits
    }
    return c;
  }
  return std::nullopt;
}

bool Clients::Blocked(std::string_view id) const {
  std::lock_guard lock(mu_);
  for (const auto& c : list_) {
    if (c.ID == id) return c.Revoked;
  }
  return false;
}

template <typename Edit>
core::Result<void> Clients::Change(std::string_view id, Edit edit) {
  std::lock_guard lock(mu_);
  for (auto& c : list_) {
    if (c.ID != id) continue;
    edit(c);
    return SaveLocked();
  }
  return {};
}

core::Result<void> Clients::Revoke(std::string_view id) {
  return Change(id, [](Client& c) {
    c.Revoked = true;
    c.Hash.clear();
  });
}

core::Result<void> Clients::Renew(std::string_view id) {
  return Change(id, [](Client& c) { c.Hash.clear(); });
}

core::Result<void> Clients::Allow(std::string_view id) {
  std::lock_guard lock(mu_);
  std::erase_if(list_, [&](const Client& c) { return c.ID == id; });
  return SaveLocked();
}

}  // namespace lumbra::api
