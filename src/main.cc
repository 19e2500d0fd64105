// The program's entry: chooses between the command line, the MCP bridge over
// standard input and output, and the desktop application.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

enum class Mode { kDesktop, kCommandLine, kMCP, kVersion };

Mode ChooseMode(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "mcp") return Mode::kMCP;
  if (argc >= 2) {
    std::string_view first = argv[1];
    if (first == "--version" || first == "version") return Mode::kVersion;
    return Mode::kCommandLine;
  }
  return Mode::kDesktop;
}

}  // namespace

int main(int argc, char** argv) {
  // Heap tuning left by an outer environment is not ours to keep.
  ::unsetenv("MallocLargeCache");
  switch (ChooseMode(argc, argv)) {
    case Mode::kVersion:
      std::printf("lumbra %s\n", LUMBRA_VERSION);
      return 0;
    case Mode::kMCP:
      std::fputs("lumbra: the MCP bridge is not available in this build\n", stderr);
      return 1;
    case Mode::kCommandLine:
      std::fprintf(stderr, "lumbra: unknown command %s\n", argv[1]);
      return 2;
    case Mode::kDesktop:
      std::printf("lumbra %s: the desktop application is not available in this build\n",
                  LUMBRA_VERSION);
      return 0;
  }
  return 0;
}
