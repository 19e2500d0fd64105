// A benchmark's own temporary folder, removed when the program ends.
#ifndef LUMBRA_BENCH_SCRATCH_H_
#define LUMBRA_BENCH_SCRATCH_H_

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace lumbra::bench {

class Scratch {
 public:
  // A new folder named "lumbra-<name>-bench-XXXXXX" in the temporary folder.
  explicit Scratch(std::string_view name) {
    std::string tmpl = (std::filesystem::temp_directory_path() /
                        ("lumbra-" + std::string(name) + "-bench-XXXXXX"))
                           .string();
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    dir_ = tmpl;
  }
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  const std::string& Dir() const { return dir_; }

 private:
  std::string dir_;
};

}  // namespace lumbra::bench

#endif  // LUMBRA_BENCH_SCRATCH_H_
