#include "vivarorer/credentials/keychain.h"

#include <utility>

#include "core/format.h"
#include "vivarorer/credentials/hex.h"
#include "vivarorer/credentials/secret_store.h"
#include "vivarorer/settings/text.h"

namespace vivarorer::credentials {

const lumbra::core::Error ErrNoSuchItem =
    lumbra::core::Error::Sentinel("no such Keychain item");

namespace {

using lumbra::core::Fail;
using lumbra::core::Result;

constexpr std::string_view kBadName =
    "credentials: service, account, label or keychain name has quotes, "
    "backslashes or line breaks";

// True for a name that can stand in double quotes on the tool's input line.
bool PlainName(std::string_view name) {
  return name.find_first_of(std::string_view("\"\\\n\r\0", 5)) ==
         std::string_view::npos;
}

// The secret in the tool's "password:" line of standard error.
Result<std::string> ParsePassword(std::string_view stderr_text) {
  std::string_view rest = stderr_text;
  std::optional<std::string_view> line;
  while (!line) {
    const size_t end = rest.find('\n');
    std::string_view candidate = rest.substr(0, end);
    if (candidate.starts_with("password:")) line = candidate;
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  if (!line) return Fail("security: no password in the output");
  const std::string_view value =
      vivarorer::settings::TrimSpace(line->substr(9));
  if (value.empty()) return std::string();
  if (value.starts_with("0x")) {
    std::string_view digits = value.substr(2);
    digits = digits.substr(0, digits.find_first_of(" \t"));
    auto bytes = DecodeHex(digits);
    if (!bytes) {
      return Fail(
          lumbra::core::Wrap(bytes.error(), "security: bad password line"));
    }
    return std::move(*bytes);
  }
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    return std::string(value.substr(1, value.size() - 2));
  }
  return Fail("security: unreadable password line");
}

// The Secret Service has collections, not keychain files: a Keychain with a
// File works only through a runner.
Result<void> NoFile(std::string_view file) {
  if (file.empty()) return {};
  return Fail(lumbra::core::Wrap(lumbra::core::ErrNotSupported,
                                 "credentials: keychain files"));
}

// The error of a run, or none.
Result<RunOutput> Check(RunOutput out) {
  if (out.Err) return Fail(*out.Err);
  return out;
}

}  // namespace

std::string Keychain::ServiceName() const {
  return Service.empty() ? std::string(kDefaultService) : Service;
}

Result<std::string> Keychain::Get(std::string_view account) const {
  if (!Run) {
    if (auto ok = NoFile(File); !ok) return Fail(ok.error());
    return DefaultSecretStore().Lookup(ServiceName(), account);
  }
  std::vector<std::string> args = {"find-generic-password", "-s",
                                   ServiceName(),           "-a",
                                   std::string(account),    "-g"};
  if (!File.empty()) args.push_back(File);
  auto out = Check(Run("", args));
  if (!out) return Fail(out.error());
  return ParsePassword(out->Stderr);
}

Result<void> Keychain::Set(std::string_view account, std::string_view label,
                           std::string_view secret) const {
  const std::string service = ServiceName();
  if (account.empty() || label.empty() || !PlainName(service) ||
      !PlainName(account) || !PlainName(label) || !PlainName(File)) {
    return Fail(std::string(kBadName));
  }
  if (secret.empty()) return Fail("credentials: empty secret");
  if (!Run) {
    if (auto ok = NoFile(File); !ok) return Fail(ok.error());
    return DefaultSecretStore().Store(service, account, label, secret);
  }
  std::string line = lumbra::core::Sprintf(
      "add-generic-password -U -s \"%s\" -a \"%s\" -l \"%s\" -X %s", service,
      account, label, EncodeHex(secret));
  if (!File.empty()) line += " \"" + File + "\"";
  line += "\n";
  auto out = Check(Run(line, {"-i"}));
  if (!out) return Fail(out.error());
  return {};
}

Result<void> Keychain::Delete(std::string_view account) const {
  Result<void> result;
  if (!Run) {
    if (auto ok = NoFile(File); !ok) return Fail(ok.error());
    result = DefaultSecretStore().Clear(ServiceName(), account);
  } else {
    std::vector<std::string> args = {"delete-generic-password", "-s",
                                     ServiceName(), "-a", std::string(account)};
    if (!File.empty()) args.push_back(File);
    auto out = Check(Run("", args));
    if (!out) result = Fail(out.error());
  }
  if (!result && lumbra::core::Is(result.error(), ErrNoSuchItem)) return {};
  return result;
}

}  // namespace vivarorer::credentials
