// The rules by which folders that are imported or watched are walked: which
// folders and files are left out and why, which files the library takes, which
// names programs made and which folders hold machine-made datasets. Every
// function here is pure but for Supported, which asks the format extensions
// installed in the library store.
#ifndef LUMBRA_COLLECT_RULES_H_
#define LUMBRA_COLLECT_RULES_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumbra::collect {

// What SkipFile knows of a file from the file system.
struct FileInfo {
  bool Regular = true;  // a regular file (not a folder, link, device ...)
  int64_t Size = 0;     // bytes
  uint32_t Flags = 0;   // the file system's flags word (0 where it has none)
};

// The flag of a file whose content lives only in the cloud.
inline constexpr uint32_t kDatalessFlag = 1u << 30;

// The reason to leave a folder of this name out of a walk; "" to enter it.
std::string SkipFolder(std::string_view name);

// The reason to leave the file at path out; "" to take it. Without info only
// the name is judged.
std::string SkipFile(std::string_view path,
                     const std::optional<FileInfo>& info);

// True for the name of a key, certificate or credentials file.
bool IsSecret(std::string_view name);

// True when the name or path is that of a download in progress.
bool IsPartial(std::string_view name);

// The name or path without its partial-download extension (and its dot)
// when IsPartial; otherwise unchanged.
std::string Completed(std::string_view name);

// True when the library takes files of this path's kind.
bool Supported(std::string_view path);

// "image", "video" or "audio" by the path's extension; "" for anything else.
std::string_view MediaKind(std::string_view path);

// True when a program rather than a person or a camera made this name (given
// without its extension).
bool LooksMachineNamed(std::string_view stem);

// The folders among the given file paths that hold a machine-made dataset,
// each with the number of its files that make it one. Files directly in one
// of never_count are not looked at.
std::map<std::string, int> Datasets(const std::vector<std::string>& paths,
                                    const std::vector<std::string>& never_count);

// The fewest files of one kind in one folder that can make a dataset, and
// the share of them that must look machine-named.
inline constexpr int kDatasetMinFiles = 300;
inline constexpr double kDatasetMachineShare = 0.7;

}  // namespace lumbra::collect

#endif  // LUMBRA_COLLECT_RULES_H_
