// The base addresses from which release files hosted on GitHub are
// downloaded: GitHub itself and the maker's mirror of its release downloads.
#ifndef VIVARORER_MIRROR_SOURCES_H_
#define VIVARORER_MIRROR_SOURCES_H_

#include <string>
#include <string_view>
#include <vector>

namespace vivarorer::mirror {

// GitHub's own web address.
inline constexpr std::string_view kGitHub = "https://github.com";
// The maker's hosted mirror of GitHub release downloads.
inline constexpr std::string_view kMakerMirror = "https://mirror.brisel.app/github";

// The source bases for a download-source setting (the value of the network
// setting that also picks the model hub endpoints). When the environment
// variable BRISEL_GITHUB_SOURCES holds any words, those words cleaned (see
// Clean) and the setting is not looked at. Otherwise the trimmed setting
// decides: "mirror" gives the maker's mirror alone, "official" GitHub alone,
// anything else (empty too) both, GitHub first. Never fails.
std::vector<std::string> Sources(std::string_view setting);

// The addresses trimmed, without trailing "/", empty ones and repeats dropped
// (the first of a repeat stays).
std::vector<std::string> Clean(const std::vector<std::string>& addresses);

}  // namespace vivarorer::mirror

#endif  // VIVARORER_MIRROR_SOURCES_H_
