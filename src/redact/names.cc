#include "redact/names.h"

#include <algorithm>
#include <array>

namespace lumbra::redact {
namespace {

constexpr std::array<std::string_view, 24> kSecretNames = {
    "key",           "api_key",          "apikey",
    "api-key",       "token",            "access_token",
    "refresh_token", "id_token",         "auth",
    "authorization", "password",         "passwd",
    "pwd",           "secret",           "client_secret",
    "sig",           "signature",        "x-amz-signature",
    "x-amz-credential", "x-amz-security-token", "x-goog-signature",
    "x-goog-credential", "pin",          "code",
};

constexpr std::array<std::string_view, 20> kFreeTextNames = {
    "api_key",          "apikey",           "api-key",
    "token",            "access_token",     "refresh_token",
    "id_token",         "authorization",    "password",
    "passwd",           "pwd",              "secret",
    "client_secret",    "sig",              "signature",
    "x-amz-signature",  "x-amz-credential", "x-amz-security-token",
    "x-goog-signature", "x-goog-credential",
};

}  // namespace

std::span<const std::string_view> SecretNames() { return kSecretNames; }

std::span<const std::string_view> FreeTextSecretNames() { return kFreeTextNames; }

bool IsSecretName(std::string_view name) {
  return std::find(kSecretNames.begin(), kSecretNames.end(), name) !=
         kSecretNames.end();
}

}  // namespace lumbra::redact
