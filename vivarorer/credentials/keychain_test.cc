#include "vivarorer/credentials/keychain.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vivarorer::credentials {
namespace {

using lumbra::core::Error;

// A runner that records every call and answers with a fixed output.
struct FakeTool {
  struct Call {
    std::string input;
    std::vector<std::string> args;
  };
  std::vector<Call> calls;
  RunOutput answer;

  Runner AsRunner() {
    return
        [this](std::string_view input, const std::vector<std::string>& args) {
          calls.push_back({std::string(input), args});
          return answer;
        };
  }
};

using Args = std::vector<std::string>;

TEST(KeychainTest, CommandsAndArguments) {
  struct Case {
    const char* name;
    std::string service;
    std::string file;
    Args get_args;
    Args delete_args;
    std::string set_line;
  };
  const Case kCases[] = {
      {"named service",
       "Lumbra",
       "",
       {"find-generic-password", "-s", "Lumbra", "-a", "hf token", "-g"},
       {"delete-generic-password", "-s", "Lumbra", "-a", "hf token"},
       "add-generic-password -U -s \"Lumbra\" -a \"hf token\" -l \"Hub token\" "
       "-X 00ff41\n"},
      {"empty service is the default one",
       "",
       "",
       {"find-generic-password", "-s", "Brisel", "-a", "hf token", "-g"},
       {"delete-generic-password", "-s", "Brisel", "-a", "hf token"},
       "add-generic-password -U -s \"Brisel\" -a \"hf token\" -l \"Hub token\" "
       "-X 00ff41\n"},
      {"keychain file goes last",
       "Lumbra",
       "/tmp/test keys.keychain",
       {"find-generic-password", "-s", "Lumbra", "-a", "hf token", "-g",
        "/tmp/test keys.keychain"},
       {"delete-generic-password", "-s", "Lumbra", "-a", "hf token",
        "/tmp/test keys.keychain"},
       "add-generic-password -U -s \"Lumbra\" -a \"hf token\" -l \"Hub token\" "
       "-X 00ff41 \"/tmp/test keys.keychain\"\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    FakeTool tool;
    tool.answer.Stderr = "password: \"x\"\n";
    Keychain kc{c.service, c.file, tool.AsRunner()};

    ASSERT_TRUE(kc.Get("hf token").has_value());
    ASSERT_TRUE(kc.Set("hf token", "Hub token",
                       std::string("\x00\xff"
                                   "A",
                                   3))
                    .has_value());
    ASSERT_TRUE(kc.Delete("hf token").has_value());

    ASSERT_EQ(tool.calls.size(), 3u);
    EXPECT_EQ(tool.calls[0].input, "");
    EXPECT_EQ(tool.calls[0].args, c.get_args);
    // The secret travels on standard input only, never as an argument.
    EXPECT_EQ(tool.calls[1].args, Args{"-i"});
    EXPECT_EQ(tool.calls[1].input, c.set_line);
    EXPECT_EQ(tool.calls[2].input, "");
    EXPECT_EQ(tool.calls[2].args, c.delete_args);
  }
}

TEST(KeychainTest, GetReadsThePasswordLine) {
  struct Case {
    const char* name;
    std::string stderr_text;
    std::string want;   // the secret, when no error
    std::string error;  // the error text, when one
  };
  const Case kCases[] = {
      {"hex form with its quoted echo",
       "keychain: \"/x/login.keychain-db\"\npassword: 0x414243  \"ABC\"\n",
       "ABC", ""},
      {"hex bytes come back exactly", "password: 0x00FF0a\n",
       std::string("\x00\xff\n", 3), ""},
      {"quoted form keeps inner quotes", "password: \"a\"b\"\n", "a\"b", ""},
      {"quoted form keeps backslashes", "password: \"a\\\"\n", "a\\", ""},
      {"empty password", "class: \"genp\"\npassword: \n", "", ""},
      {"first password line decides", "password: \"one\"\npassword: \"two\"\n",
       "one", ""},
      {"a line only containing the word does not count", "  password: \"x\"\n",
       "", "security: no password in the output"},
      {"no password line", "attributes:\n", "",
       "security: no password in the output"},
      {"unreadable form", "password: secret\n", "",
       "security: unreadable password line"},
      {"lone quote", "password: \"\n", "",
       "security: unreadable password line"},
      {"bad hexadecimal", "password: 0x4G\n", "",
       "security: bad password line: invalid byte: U+0047 'G'"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    FakeTool tool;
    tool.answer.Stderr = c.stderr_text;
    Keychain kc{"Lumbra", "", tool.AsRunner()};
    auto got = kc.Get("acct");
    if (c.error.empty()) {
      ASSERT_TRUE(got.has_value()) << got.error().Message();
      EXPECT_EQ(*got, c.want);
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().Message(), c.error);
    }
  }
}

TEST(KeychainTest, RunFailures) {
  const Error other(
      "security: The user name or passphrase you entered is not correct.");
  struct Case {
    const char* name;
    Error err;
    bool get_is_missing;   // Get fails with ErrNoSuchItem
    bool delete_succeeds;  // Delete reports success
  };
  const Case kCases[] = {
      {"missing item", ErrNoSuchItem, true, true},
      {"other failure", other, false, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    FakeTool tool;
    tool.answer.Err = c.err;
    tool.answer.Stderr = "password: \"not read on failure\"\n";
    Keychain kc{"Lumbra", "", tool.AsRunner()};

    auto got = kc.Get("acct");
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(lumbra::core::Is(got.error(), ErrNoSuchItem), c.get_is_missing);
    EXPECT_EQ(got.error().Message(), c.err.Message());

    auto deleted = kc.Delete("acct");
    EXPECT_EQ(deleted.has_value(), c.delete_succeeds);

    auto set = kc.Set("acct", "label", "secret");
    ASSERT_FALSE(set.has_value());
    EXPECT_EQ(set.error().Message(), c.err.Message());
  }
  EXPECT_EQ(ErrNoSuchItem.Message(), "no such Keychain item");
}

TEST(KeychainTest, SetRefusesBeforeRunning) {
  const std::string kBadName =
      "credentials: service, account, label or keychain name has quotes, "
      "backslashes or line breaks";
  struct Case {
    const char* name;
    std::string service, file, account, label, secret;
    std::string error;
  };
  const Case kCases[] = {
      {"line feed in label", "S", "", "a", "two\nlines", "s", kBadName},
      {"carriage return in account", "S", "", "a\r", "l", "s", kBadName},
      {"empty account", "S", "", "", "l", "s", kBadName},
      {"empty label", "S", "", "a", "", "s", kBadName},
      {"quote in service", "S\"x", "", "a", "l", "s", kBadName},
      {"backslash in file", "S", "C:\\keys", "a", "l", "s", kBadName},
      {"NUL in account", "S", "", std::string("a\0b", 3), "l", "s", kBadName},
      {"empty secret", "S", "", "a", "l", "", "credentials: empty secret"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    FakeTool tool;
    Keychain kc{c.service, c.file, tool.AsRunner()};
    auto got = kc.Set(c.account, c.label, c.secret);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().Message(), c.error);
    EXPECT_TRUE(tool.calls.empty());
  }
}

TEST(KeychainTest, KeychainFileNeedsARunner) {
  // The Secret Service has no keychain files; nothing is stored elsewhere.
  Keychain kc{"Lumbra", "/tmp/other.keychain", nullptr};
  auto got = kc.Get("acct");
  ASSERT_FALSE(got.has_value());
  EXPECT_TRUE(lumbra::core::Is(got.error(), lumbra::core::ErrNotSupported));
  auto set = kc.Set("acct", "label", "secret");
  ASSERT_FALSE(set.has_value());
  EXPECT_TRUE(lumbra::core::Is(set.error(), lumbra::core::ErrNotSupported));
  auto deleted = kc.Delete("acct");
  ASSERT_FALSE(deleted.has_value());
  EXPECT_TRUE(lumbra::core::Is(deleted.error(), lumbra::core::ErrNotSupported));
}

}  // namespace
}  // namespace vivarorer::credentials
