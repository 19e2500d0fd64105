// For tests: a GnuPG home in a temporary folder that makes keys and detached
// signatures with `gpg --batch`, the way a release is signed.
#ifndef LUMBRA_LINKTOOLS_TEST_UTIL_H_
#define LUMBRA_LINKTOOLS_TEST_UTIL_H_

#include <string>
#include <vector>

#include "childproc/run.h"
#include "core/context.h"
#include "testutil/testutil.h"

namespace lumbra::linktools::testing {

class GnuPG {
 public:
  GnuPG() = default;
  ~GnuPG() { Run({"gpgconf", "--kill", "gpg-agent"}); }
  GnuPG(const GnuPG&) = delete;
  GnuPG& operator=(const GnuPG&) = delete;

  // Makes a key for user ("rsa2048", "ed25519", ...) with no passphrase and
  // returns its fingerprint; "" on failure.
  std::string NewKey(const std::string& user, const std::string& algo) {
    if (!Gpg({"--quick-gen-key", user, algo, "sign", "never"})) return "";
    std::vector<std::string> all = Fingerprints(user);
    return all.empty() ? "" : all.front();
  }

  // Adds a signing subkey to the key fpr and returns the subkey's
  // fingerprint.
  std::string AddSubkey(const std::string& fpr, const std::string& algo) {
    if (!Gpg({"--quick-add-key", fpr, algo, "sign", "never"})) return "";
    std::vector<std::string> all = Fingerprints(fpr);
    return all.size() > 1 ? all.back() : "";
  }

  // The public key block of key, armored or binary.
  std::string Export(const std::string& key, bool armor) {
    std::string out = dir_.Join("export.key");
    std::vector<std::string> args = {"--yes", "-o", out};
    if (armor) args.push_back("--armor");
    args.insert(args.end(), {"--export", key});
    Gpg(args);
    return testutil::ReadFile(out);
  }

  // A detached signature of data by key ("!" forces that exact subkey),
  // with extra options such as "--digest-algo", "SHA512" or "--textmode".
  std::string Sign(const std::string& key, const std::string& data,
                   std::vector<std::string> extra = {}) {
    const std::string in = dir_.Join("message");
    const std::string out = dir_.Join("message.sig");
    testutil::WriteFile(in, data);
    std::vector<std::string> args = {"--yes", "-u", key + "!", "-o", out};
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.end(), {"--detach-sign", in});
    if (!Gpg(args)) return "";
    return testutil::ReadFile(out);
  }

 private:
  bool Gpg(std::vector<std::string> args) {
    std::vector<std::string> full = {
        "gpg",      "--batch",      "--quiet", "--pinentry-mode",
        "loopback", "--passphrase", ""};
    full.insert(full.end(), args.begin(), args.end());
    return Run(full).has_value();
  }

  std::vector<std::string> Fingerprints(const std::string& who) {
    std::string listing;
    Run({"gpg", "--batch", "--with-colons", "--list-keys", who}, &listing);
    std::vector<std::string> out;
    size_t at = 0;
    while ((at = listing.find("\nfpr:", at)) != std::string::npos) {
      size_t end = listing.find('\n', at + 1);
      std::string line = listing.substr(at + 1, end - at - 1);
      at = end;
      // fpr:::::::::<fingerprint>:
      size_t last = line.rfind(':', line.size() - 2);
      out.push_back(line.substr(last + 1, line.size() - last - 2));
    }
    return out;
  }

  core::Result<void> Run(const std::vector<std::string>& argv,
                         std::string* out = nullptr) {
    auto path = childproc::LookPath(argv[0]);
    if (!path) return core::Fail(path.error());
    childproc::Command cmd;
    cmd.path = *path;
    cmd.args.assign(argv.begin() + 1, argv.end());
    cmd.env = {"GNUPGHOME=" + dir_.Path()};
    cmd.stdout_limit = 1 << 20;
    childproc::Output output;
    auto r = childproc::Run(core::Context::Background(), cmd, &output);
    if (out) *out = output.stdout_data;
    return r;
  }

  testutil::TempDir dir_;
};

}  // namespace lumbra::linktools::testing

#endif  // LUMBRA_LINKTOOLS_TEST_UTIL_H_
