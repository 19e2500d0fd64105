#include "keychain/substitute.h"

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

#include "atomicfile/mkdir_all.h"
#include "atomicfile/read.h"
#include "atomicfile/write.h"
#include "core/json.h"
#include "core/paths.h"
#include "core/utf8.h"
#include "keychain/split_quoted.h"
#include "vivarorer/credentials/hex.h"
#include "vivarorer/settings/text.h"

namespace lumbra::keychain {
namespace {

using vivarorer::credentials::ErrNoSuchItem;
using vivarorer::credentials::RunOutput;

// Far above any set of secrets; a larger file is not ours.
constexpr int64_t kFileLimit = 4 << 20;

constexpr std::string_view kNotFoundMessage =
    "security: The specified item could not be found in the keychain.";

std::string ItemKey(std::string_view service, std::string_view account) {
  std::string key(service);
  key.push_back('\0');
  key.append(account);
  return key;
}

// The word after the first `option` from the second word on; "" when the
// option is absent or last.
std::string_view OptionValue(const std::vector<std::string>& words,
                             std::string_view option) {
  for (size_t i = 1; i < words.size(); ++i) {
    if (words[i] == option) {
      return i + 1 < words.size() ? std::string_view(words[i + 1])
                                  : std::string_view();
    }
  }
  return {};
}

RunOutput Failed(core::Error err, std::string stderr_text = {}) {
  return RunOutput{{}, std::move(stderr_text), std::move(err)};
}

}  // namespace

SubstituteStore::SubstituteStore(std::string file) : file_(std::move(file)) {
  if (file_.empty()) return;
  auto text = atomicfile::ReadSmall(file_, kFileLimit);
  if (!text) return;
  auto json = core::ParseJSON(*text);
  if (!json || !json->is_object()) return;
  for (const auto& [key, value] : json->items()) {
    if (value.is_string()) items_[key] = value.get<std::string>();
  }
}

core::Result<void> SubstituteStore::SaveLocked() {
  if (file_.empty()) return {};
  return core::Guard("keychain stand-in", [&]() -> core::Result<void> {
    core::Json object = core::Json::object();
    for (const auto& [key, secret] : items_) object[key] = secret;
    if (auto made = atomicfile::MkdirAll(core::Dir(file_), 0700); !made)
      return made;
    return atomicfile::Write(file_, core::EncodeJSONFile(object), 0600);
  });
}

RunOutput SubstituteStore::run(std::string_view input,
                               const std::vector<std::string>& args) {
  // After the single argument "-i" the command comes as a line on standard
  // input, the way Set sends it so the secret stays out of the arguments.
  const bool on_input = args.size() == 1 && args[0] == "-i";
  std::vector<std::string> words =
      on_input ? splitQuoted(vivarorer::settings::TrimSpace(input)) : args;
  if (words.empty())
    return Failed(core::Error("keychain stand-in: no command"));
  const std::string key =
      ItemKey(OptionValue(words, "-s"), OptionValue(words, "-a"));
  const std::string& command = words[0];

  std::lock_guard lock(mu_);
  const auto it = items_.find(key);
  if (command == "find-generic-password") {
    if (it == items_.end())
      return Failed(ErrNoSuchItem, std::string(kNotFoundMessage));
    return RunOutput{{},
                     "password: 0x" +
                         vivarorer::credentials::EncodeHex(it->second, true) +
                         "\n",
                     std::nullopt};
  }
  if (command == "delete-generic-password") {
    if (it == items_.end()) return Failed(ErrNoSuchItem);
    std::string old = std::move(it->second);
    items_.erase(it);
    if (auto saved = SaveLocked(); !saved) {
      // The caller learns the delete failed; keep the item as the file has it.
      items_[key] = std::move(old);
      return Failed(saved.error());
    }
    return {};
  }
  if (command == "add-generic-password") {
    auto secret = vivarorer::credentials::DecodeHex(OptionValue(words, "-X"));
    if (!secret) return Failed(core::Wrap(secret.error(), "keychain stand-in"));
    // A JSON text cannot carry bytes that are not UTF-8: refuse them rather
    // than save a secret that reads back changed.
    if (!file_.empty() &&
        (!core::ValidUTF8(key) || !core::ValidUTF8(*secret))) {
      return Failed(core::Error(
          "keychain stand-in: secret or name is not UTF-8 text and cannot be "
          "saved to " +
          file_));
    }
    std::optional<std::string> old;
    if (it != items_.end()) old = it->second;
    items_[key] = std::move(*secret);
    if (auto saved = SaveLocked(); !saved) {
      // The caller learns the add failed; leave the items as they were.
      if (old) {
        items_[key] = std::move(*old);
      } else {
        items_.erase(key);
      }
      return Failed(saved.error());
    }
    return {};
  }
  return Failed(
      core::Error("keychain stand-in: " + command + " is not supported"));
}

SubstituteStore& StoreFor(const std::string& file) {
  static std::mutex mu;
  // Never destroyed: stores live for the whole process and runners made from
  // them may still run while it exits.
  static auto* stores =
      new std::map<std::string, std::unique_ptr<SubstituteStore>>();
  std::lock_guard lock(mu);
  auto& store = (*stores)[file];
  if (!store) store = std::make_unique<SubstituteStore>(file);
  return *store;
}

vivarorer::credentials::Runner RunnerOf(SubstituteStore& store) {
  SubstituteStore* s = &store;
  return [s](std::string_view input, const std::vector<std::string>& args) {
    return s->run(input, args);
  };
}

}  // namespace lumbra::keychain
