#include "vivarorer/credentials/secret_store.h"

#include <libsecret/secret.h>

#include <utility>

#include "core/format.h"
#include "core/log.h"
#include "core/utf8.h"
#include "vivarorer/credentials/keychain.h"
#include "vivarorer/credentials/secret_probe.h"

namespace vivarorer::credentials {
namespace {

using lumbra::core::Error;
using lumbra::core::Fail;
using lumbra::core::Result;

const SecretSchema kSchema = {"dev.brisel.Keychain",
                              SECRET_SCHEMA_NONE,
                              {
                                  {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                              },
                              0,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr};

std::string MemoryKey(std::string_view service, std::string_view account) {
  std::string key(service);
  key.push_back('\0');
  key.append(account);
  return key;
}

// The Secret Service takes attribute values and labels as UTF-8 text only.
Result<void> CheckText(std::string_view service, std::string_view account,
                       std::string_view label = {}) {
  if (!lumbra::core::ValidUTF8(service) || !lumbra::core::ValidUTF8(account) ||
      !lumbra::core::ValidUTF8(label)) {
    return Fail("credentials: service, account or label is not valid UTF-8");
  }
  return {};
}

// The failure of a libsecret call as an error; frees error.
Error ServiceError(std::string_view what, GError* error) {
  std::string text = lumbra::core::Sprintf("credentials: Secret Service %s: %s",
                                           what, error->message);
  g_error_free(error);
  return Error(std::move(text));
}

}  // namespace

SecretStore::SecretStore(std::chrono::milliseconds probe_timeout)
    : probe_timeout_(probe_timeout) {}

void SecretStore::Resolve() {
  if (mode_ != Mode::kUnknown) return;
  if (auto missing = internal::SecretServiceMissing(probe_timeout_)) {
    FallBack(*missing);
    return;
  }
  mode_ = Mode::kService;
}

void SecretStore::FallBack(std::string_view reason) {
  if (mode_ == Mode::kMemory) return;
  mode_ = Mode::kMemory;
  lumbra::core::Log(
      lumbra::core::kWarning,
      lumbra::core::Sprintf("credentials: the Secret Service cannot be reached "
                            "(%s): secrets are kept in memory for this session "
                            "only",
                            reason));
}

bool SecretStore::InMemory() {
  std::lock_guard lock(mu_);
  return mode_ == Mode::kMemory;
}

Result<std::string> SecretStore::Lookup(std::string_view service,
                                        std::string_view account) {
  if (auto ok = CheckText(service, account); !ok) return Fail(ok.error());
  std::lock_guard lock(mu_);
  Resolve();
  if (mode_ == Mode::kService) {
    const std::string s(service), a(account);
    GError* error = nullptr;
    SecretValue* value = secret_password_lookup_binary_sync(
        &kSchema, nullptr, &error, "service", s.c_str(), "account", a.c_str(),
        nullptr);
    if (error != nullptr && internal::IsUnreachable(error)) {
      FallBack(error->message);
      g_error_free(error);
    } else if (error != nullptr) {
      return Fail(ServiceError("lookup", error));
    } else if (value == nullptr) {
      return Fail(ErrNoSuchItem);
    } else {
      gsize length = 0;
      const gchar* bytes = secret_value_get(value, &length);
      std::string secret(bytes, length);
      secret_value_unref(value);
      return secret;
    }
  }
  auto it = memory_.find(MemoryKey(service, account));
  if (it == memory_.end()) return Fail(ErrNoSuchItem);
  return it->second;
}

Result<void> SecretStore::Store(std::string_view service,
                                std::string_view account,
                                std::string_view label,
                                std::string_view secret) {
  if (auto ok = CheckText(service, account, label); !ok) return ok;
  std::lock_guard lock(mu_);
  Resolve();
  if (mode_ == Mode::kService) {
    const std::string s(service), a(account), l(label);
    SecretValue* value = secret_value_new(
        secret.data(), static_cast<gssize>(secret.size()), "text/plain");
    GError* error = nullptr;
    const gboolean stored = secret_password_store_binary_sync(
        &kSchema, SECRET_COLLECTION_DEFAULT, l.c_str(), value, nullptr, &error,
        "service", s.c_str(), "account", a.c_str(), nullptr);
    secret_value_unref(value);
    if (stored) return {};
    if (error == nullptr)
      return Fail("credentials: Secret Service store failed");
    if (!internal::IsUnreachable(error))
      return Fail(ServiceError("store", error));
    FallBack(error->message);
    g_error_free(error);
  }
  memory_[MemoryKey(service, account)] = std::string(secret);
  return {};
}

Result<void> SecretStore::Clear(std::string_view service,
                                std::string_view account) {
  if (auto ok = CheckText(service, account); !ok) return ok;
  std::lock_guard lock(mu_);
  Resolve();
  if (mode_ == Mode::kService) {
    const std::string s(service), a(account);
    GError* error = nullptr;
    const gboolean removed =
        secret_password_clear_sync(&kSchema, nullptr, &error, "service",
                                   s.c_str(), "account", a.c_str(), nullptr);
    if (error == nullptr) {
      if (removed) return {};
      return Fail(ErrNoSuchItem);
    }
    if (!internal::IsUnreachable(error))
      return Fail(ServiceError("clear", error));
    FallBack(error->message);
    g_error_free(error);
  }
  if (memory_.erase(MemoryKey(service, account)) == 0)
    return Fail(ErrNoSuchItem);
  return {};
}

SecretStore& DefaultSecretStore() {
  // Never destroyed: commands may still run while the process exits.
  static SecretStore* store = new SecretStore();
  return *store;
}

}  // namespace vivarorer::credentials
