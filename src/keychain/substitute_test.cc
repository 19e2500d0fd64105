#include "keychain/substitute.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "keychain/decision.h"
#include "keychain/test_util.h"

namespace lumbra::keychain {
namespace {

namespace fs = std::filesystem;
using vivarorer::credentials::ErrNoSuchItem;
using vivarorer::credentials::Keychain;
using Args = std::vector<std::string>;

constexpr char kNotFound[] =
    "security: The specified item could not be found in the keychain.";

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// One command after another on one store, each with what the tool answers.
TEST(SubstituteTest, CommandsInOrder) {
  struct Case {
    const char* name;
    std::string input;
    Args args;
    std::string want_stderr;
    std::string want_error;  // "" when the command succeeds
    bool not_found = false;  // the error is ErrNoSuchItem
  };
  const Case kCases[] = {
      {"find before any add",
       "",
       {"find-generic-password", "-s", "My Service", "-a", "acct", "-g"},
       kNotFound,
       "no such Keychain item",
       true},
      {"add on standard input, quoted names with spaces",
       "add-generic-password -U -s \"My Service\" -a \"acct\" -l \"A label\" "
       "-X 00ff41\n",
       {"-i"},
       "",
       ""},
      {"find gives upper-case hexadecimal",
       "",
       {"find-generic-password", "-s", "My Service", "-a", "acct", "-g"},
       "password: 0x00FF41\n",
       ""},
      {"the service is part of the key",
       "",
       {"find-generic-password", "-s", "My", "-a", "acct", "-g"},
       kNotFound,
       "no such Keychain item",
       true},
      {"add replaces, as arguments",
       "",
       {"add-generic-password", "-s", "My Service", "-a", "acct", "-X", "6869"},
       "",
       ""},
      {"find the replacement",
       "",
       {"find-generic-password", "-a", "acct", "-s", "My Service"},
       "password: 0x6869\n",
       ""},
      {"bad hexadecimal",
       "",
       {"add-generic-password", "-s", "My Service", "-a", "acct", "-X", "zz"},
       "",
       "keychain stand-in: invalid byte: U+007A 'z'"},
      {"a failed add keeps the old secret",
       "",
       {"find-generic-password", "-s", "My Service", "-a", "acct"},
       "password: 0x6869\n",
       ""},
      {"delete",
       "",
       {"delete-generic-password", "-s", "My Service", "-a", "acct"},
       "",
       ""},
      {"delete again",
       "",
       {"delete-generic-password", "-s", "My Service", "-a", "acct"},
       "",
       "no such Keychain item",
       true},
      {"find after delete",
       "",
       {"find-generic-password", "-s", "My Service", "-a", "acct"},
       kNotFound,
       "no such Keychain item",
       true},
      {"options are looked for after the command only",
       "",
       {"-s", "add-generic-password"},
       "",
       "keychain stand-in: -s is not supported"},
      {"a last -s names the empty service",
       "",
       {"add-generic-password", "-a", "acct", "-X", "41", "-s"},
       "",
       ""},
      {"found under the empty service",
       "",
       {"find-generic-password", "-s", "", "-a", "acct"},
       "password: 0x41\n",
       ""},
      {"no arguments", "", {}, "", "keychain stand-in: no command"},
      {"blank input line", " \n", {"-i"}, "", "keychain stand-in: no command"},
      {"unknown command",
       "",
       {"dump-keychain"},
       "",
       "keychain stand-in: dump-keychain is not supported"},
  };
  SubstituteStore store("");
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto out = store.run(c.input, c.args);
    EXPECT_EQ(out.Stdout, "");
    EXPECT_EQ(out.Stderr, c.want_stderr);
    if (c.want_error.empty()) {
      EXPECT_FALSE(out.Err.has_value()) << out.Err->Message();
    } else {
      ASSERT_TRUE(out.Err.has_value());
      EXPECT_EQ(out.Err->Message(), c.want_error);
      EXPECT_EQ(core::Is(*out.Err, ErrNoSuchItem), c.not_found);
    }
  }
}

// The kit's Keychain access on the substitute runner: the same results as on
// the real tool.
TEST(SubstituteTest, ThroughTheKeychainRecord) {
  SubstituteStore store("");
  Keychain kc{"Lumbra Local", "", RunnerOf(store)};
  auto missing = kc.Get("api token");
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(core::Is(missing.error(), ErrNoSuchItem));

  const std::string secret("bytes \x00\x01\xfe\"quoted\"", 17);
  ASSERT_TRUE(kc.Set("api token", "Local API", secret).has_value());
  auto got = kc.Get("api token");
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  EXPECT_EQ(*got, secret);

  // Another record on the same store sees the item; one of another service
  // does not.
  Keychain same{"Lumbra Local", "", RunnerOf(store)};
  EXPECT_EQ(same.Get("api token").value_or(""), secret);
  Keychain other{"Other", "", RunnerOf(store)};
  EXPECT_FALSE(other.Get("api token").has_value());

  ASSERT_TRUE(kc.Delete("api token").has_value());
  EXPECT_TRUE(core::Is(kc.Get("api token").error(), ErrNoSuchItem));
  EXPECT_TRUE(kc.Delete("api token").has_value());
}

// A redirected home in a test build: the secret goes to a private file that
// the next process with the same home reads back.
TEST(SubstituteTest, FileInRedirectedHome) {
  keychaintest::TempDir dir;
  const fs::path home = dir.Dir() / "home";  // missing: made by the save
  const Decision d = decideFor({.home = home.string(),
                                .account_home = (dir.Dir() / "me").string(),
                                .test_switch = "1",
                                .no_keychain = ""});
  ASSERT_TRUE(d.off);
  const fs::path file = home / ".kov-test-keychain.json";
  ASSERT_EQ(d.file, file.string());

  {
    SubstituteStore store(d.file);
    Keychain kc{"Lumbra", "", RunnerOf(store)};
    EXPECT_FALSE(fs::exists(file));  // nothing is written before a change
    ASSERT_TRUE(kc.Set("hf", "Hub token", "hf_abc\"\\").has_value());
    ASSERT_TRUE(kc.Set("api", "Local API", "second").has_value());
  }
  EXPECT_EQ(keychaintest::ModeOf(home), 0700);
  EXPECT_EQ(keychaintest::ModeOf(file), 0600);
  const std::string text = ReadAll(file);
  EXPECT_NE(text.find("\"Lumbra\\u0000hf\": \"hf_abc\\\"\\\\\""),
            std::string::npos)
      << text;

  // A fresh store stands for the second process.
  SubstituteStore second(d.file);
  Keychain kc{"Lumbra", "", RunnerOf(second)};
  EXPECT_EQ(kc.Get("hf").value_or("?"), "hf_abc\"\\");
  EXPECT_EQ(kc.Get("api").value_or("?"), "second");
  ASSERT_TRUE(kc.Delete("hf").has_value());
  SubstituteStore third(d.file);
  EXPECT_FALSE(Keychain({"Lumbra", "", RunnerOf(third)}).Get("hf").has_value());
  EXPECT_EQ(Keychain({"Lumbra", "", RunnerOf(third)}).Get("api").value_or("?"),
            "second");
}

TEST(SubstituteTest, DamagedFileIsIgnoredAndReplaced) {
  struct Case {
    const char* name;
    std::string content;
    std::optional<std::string> kept;  // the secret of ("S", "kept") read back
  };
  const Case kCases[] = {
      {"not JSON", "{\"S\\u0000kept\": \"x\"", std::nullopt},
      {"not an object", "[\"S\\u0000kept\"]", std::nullopt},
      {"one bad value among good ones",
       "{\"S\\u0000kept\": \"x\", \"S\\u0000n\": 5}", "x"},
      {"empty file", "", std::nullopt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    keychaintest::TempDir dir;
    const fs::path file = dir.Dir() / ".kov-test-keychain.json";
    std::ofstream(file) << c.content;
    SubstituteStore store(file.string());
    Keychain kc{"S", "", RunnerOf(store)};
    auto kept = kc.Get("kept");
    EXPECT_EQ(kept.has_value(), c.kept.has_value());
    if (c.kept) {
      EXPECT_EQ(*kept, *c.kept);
    }

    ASSERT_TRUE(kc.Set("new", "label", "fresh").has_value());
    SubstituteStore reread(file.string());
    EXPECT_EQ(Keychain({"S", "", RunnerOf(reread)}).Get("new").value_or("?"),
              "fresh");
  }
}

TEST(SubstituteTest, FailedSaveChangesNothing) {
  keychaintest::TempDir dir;
  const fs::path blocker = dir.Dir() / "home";
  std::ofstream(blocker) << "a file where the home folder should be";
  SubstituteStore store((blocker / ".kov-test-keychain.json").string());
  Keychain kc{"S", "", RunnerOf(store)};
  auto set = kc.Set("acct", "label", "secret");
  ASSERT_FALSE(set.has_value());
  EXPECT_NE(set.error().Message().find("Not a directory"), std::string::npos)
      << set.error().Message();
  EXPECT_TRUE(core::Is(kc.Get("acct").error(), ErrNoSuchItem));
}

TEST(SubstituteTest, FileRefusesSecretsItCannotHold) {
  keychaintest::TempDir dir;
  const fs::path file = dir.Dir() / ".kov-test-keychain.json";
  const std::string binary("\xff\xfe", 2);

  SubstituteStore with_file(file.string());
  Keychain kc{"S", "", RunnerOf(with_file)};
  auto set = kc.Set("acct", "label", binary);
  ASSERT_FALSE(set.has_value());
  EXPECT_NE(set.error().Message().find("not UTF-8"), std::string::npos);
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(kc.Get("acct").has_value());

  // In memory any bytes are kept as they are.
  SubstituteStore memory("");
  Keychain in_memory{"S", "", RunnerOf(memory)};
  ASSERT_TRUE(in_memory.Set("acct", "label", binary).has_value());
  EXPECT_EQ(in_memory.Get("acct").value_or(""), binary);
}

// An opt-out with the user's own home: the secrets stay in memory and
// nothing is written anywhere.
TEST(SubstituteTest, OptOutWithNormalHomeWritesNothing) {
  keychaintest::TempDir dir;
  const std::string home = dir.Path();
  const Decision d = decideFor({.home = home,
                                .account_home = home,
                                .test_switch = "",
                                .no_keychain = "1"});
  ASSERT_TRUE(d.off);
  EXPECT_EQ(d.why, "KOV_NO_KEYCHAIN=1");
  EXPECT_EQ(d.file, "");

  SubstituteStore store(d.file);
  Keychain kc{"Lumbra", "", RunnerOf(store)};
  ASSERT_TRUE(kc.Set("api", "Local API", "token").has_value());
  EXPECT_EQ(kc.Get("api").value_or(""), "token");
  ASSERT_TRUE(kc.Delete("api").has_value());
  EXPECT_TRUE(fs::is_empty(dir.Dir()));
}

// Records on one store from several threads: every change reaches the file.
TEST(SubstituteTest, ConcurrentChangesAllSaved) {
  keychaintest::TempDir dir;
  const std::string file = (dir.Dir() / ".kov-test-keychain.json").string();
  SubstituteStore store(file);
  constexpr int kThreads = 8;
  {
    std::vector<std::jthread> threads;
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([&store, i] {
        Keychain kc{"S", "", RunnerOf(store)};
        EXPECT_TRUE(kc.Set("acct" + std::to_string(i), "label",
                           "secret" + std::to_string(i))
                        .has_value());
      });
    }
  }
  SubstituteStore reread(file);
  Keychain kc{"S", "", RunnerOf(reread)};
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(kc.Get("acct" + std::to_string(i)).value_or("?"),
              "secret" + std::to_string(i));
  }
}

TEST(SubstituteTest, OneStorePerFileInTheProcess) {
  SubstituteStore& a = StoreFor("");
  SubstituteStore& b = StoreFor("");
  EXPECT_EQ(&a, &b);
  keychaintest::TempDir dir;
  const std::string file = (dir.Dir() / "k.json").string();
  SubstituteStore& c = StoreFor(file);
  EXPECT_NE(&a, &c);
  EXPECT_EQ(c.File(), file);
  EXPECT_EQ(&StoreFor(file), &c);
}

}  // namespace
}  // namespace lumbra::keychain
