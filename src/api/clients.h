// The register of paired browser extensions: it issues their "collect"
// tokens, keeps only the tokens' SHA-256 digests in "api-clients.json"
// (mode 0600), resolves a presented token back to its browser, and lets the
// user disconnect, allow again or renew a browser. At most 50 connected
// browsers are kept.
#ifndef LUMBRA_API_CLIENTS_H_
#define LUMBRA_API_CLIENTS_H_

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/timeutil.h"

namespace lumbra::api {

// One paired extension install; JSON keys in this order.
struct Client {
  std::string ID;         // "id": the install id, 8 to 64 of A-Z a-z 0-9 - _
  std::string Browser;    // "browser": its display name
  std::string Origin;     // "origin": the Origin of the pairing request
  std::string Hash;       // "hash": hex SHA-256 of the token; "" withdrawn
  core::Time Paired{};    // "paired": when the token was issued
  core::Time LastSeen{};  // "lastSeen": left out when zero
  bool Revoked = false;   // "revoked": left out when false

  bool operator==(const Client&) const = default;
};

// "api: this browser was disconnected in Lumbra's settings".
extern const core::Error ErrBrowserDisconnected;

// The most connected browsers kept.
inline constexpr int kMaxClients = 50;

// What Pair issued.
struct Paired {
  std::string Token;
  bool IsNew = false;
};

class Clients {
 public:
  // The register of the file at path: what could be read and decoded of it
  // (nothing when it is missing or not JSON), bounded to 50 connected
  // browsers. An empty path: never saved.
  static Clients Open(std::string path);

  Clients(Clients&& other) noexcept;
  Clients(const Clients&) = delete;
  Clients& operator=(const Clients&) = delete;

  // A copy, newest pairing first.
  std::vector<Client> List() const;
  // A new token for the install id, replacing the record's token or adding
  // a record (IsNew; the oldest-seen other browser goes when over the bound).
  // ErrBrowserDisconnected for a revoked id, nothing changed. A failed save
  // is returned with the record changed in memory.
  core::Result<Paired> Pair(std::string_view id, std::string_view browser,
                            std::string_view origin, core::Time now);
  // The browser holding the token, its LastSeen set to now (saved at most
  // once a minute); nullopt for any other token. Tokens without the paired
  // prefix are not looked at.
  std::optional<Client> Check(std::string_view token, core::Time now);
  // Whether the install id was disconnected.
  bool Blocked(std::string_view id) const;
  // Disconnects the browser: its token stops working, it may not pair.
  core::Result<void> Revoke(std::string_view id);
  // Withdraws the browser's token; it may pair again.
  core::Result<void> Renew(std::string_view id);
  // Forgets every record of the install id, so that it pairs as new.
  core::Result<void> Allow(std::string_view id);

 private:
  explicit Clients(std::string path) : path_(std::move(path)) {}
  core::Result<void> SaveLocked() const;
  void BoundLocked(std::string_view spared);
  template <typename Edit>
  core::Result<void> Change(std::string_view id, Edit edit);

  std::string path_;
  mutable std::mutex mu_;
  std::vector<Client> list_;
  core::Time seen_saved_{};
};

}  // namespace lumbra::api

#endif  // LUMBRA_API_CLIENTS_H_
