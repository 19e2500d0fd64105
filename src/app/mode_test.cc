#include "app/mode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/command_words.h"

namespace lumbra::app {
namespace {

const char* Name(Mode mode) {
  switch (mode) {
    case Mode::kApplication:
      return "application";
    case Mode::kCommandLine:
      return "command line";
    case Mode::kMCP:
      return "MCP bridge";
  }
  return "?";
}

TEST(ModeTest, NameAndArgumentsChooseTheMode) {
  struct Case {
    const char* program;
    std::vector<std::string> args;
    Mode want;
  };
  const Case kCases[] = {
      {"lumbra", {}, Mode::kCommandLine},
      {"/usr/local/bin/lumbra", {}, Mode::kCommandLine},
      {"Lumbra", {}, Mode::kApplication},
      {"/opt/lumbra/bin/Lumbra", {}, Mode::kApplication},
      {"Lumbra", {"mcp"}, Mode::kMCP},
      {"lumbra", {"mcp"}, Mode::kMCP},
      {"Lumbra", {"mcp", "x"}, Mode::kApplication},
      {"lumbra", {"mcp", "x"}, Mode::kCommandLine},
      {"Lumbra", {"search"}, Mode::kCommandLine},
      {"Lumbra", {"install", "--force"}, Mode::kCommandLine},
      {"Lumbra", {"-V"}, Mode::kCommandLine},
      {"Lumbra", {"--foo"}, Mode::kApplication},
      {"Lumbra", {"photos/a.png"}, Mode::kApplication},
      {"Lumbra", {"photos/a.png", "search"}, Mode::kApplication},
      {"lumbra", {"photos/a.png"}, Mode::kCommandLine},
      // Only the exact base name counts.
      {"lumbra/Lumbra", {}, Mode::kApplication},
      {"lumbra-dev", {}, Mode::kApplication},
      {"LUMBRA", {}, Mode::kApplication},
  };
  for (const auto& c : kCases) {
    Choice got = commandLine(c.program, c.args);
    std::string what = std::string(c.program);
    for (const auto& a : c.args) what += " " + a;
    EXPECT_STREQ(Name(got.mode), Name(c.want)) << what;
    // The user's arguments pass on whole, whatever the mode.
    EXPECT_EQ(got.args, c.args) << what;
  }
}

TEST(ModeTest, IsCommandKnowsTheCommandAndHelpWords) {
  for (const char* word :
       {"search",    "get",     "resolve", "list",    "similar", "highlights",
        "thumb",     "add",     "tag",     "move",    "archive", "unarchive",
        "highlight", "tools",   "run",     "upscale", "erase",   "call",
        "status",    "install", "help",    "--help",  "-h",      "version",
        "--version", "-V"}) {
    EXPECT_TRUE(IsCommand(word)) << word;
  }
  for (const char* word : {"", "mcp", "Search", "searchx", " search", "-v",
                           "--foo", "-help", "commands", "photos/a.png"}) {
    EXPECT_FALSE(IsCommand(word)) << word;
  }
}

}  // namespace
}  // namespace lumbra::app
