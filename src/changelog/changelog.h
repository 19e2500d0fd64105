// The program's release notes: a Markdown change log per language, in the
// layout of Keep a Changelog ("## [version] - date" sections, newest first,
// "### " groups of bullet lists), parsed into releases.
#ifndef LUMBRA_CHANGELOG_CHANGELOG_H_
#define LUMBRA_CHANGELOG_CHANGELOG_H_

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace lumbra::changelog {

// One titled part of a release ("Added", "Fixed").
struct Group {
  std::string Title;
  std::string Body;  // Markdown, trimmed
};

struct Release {
  std::string Version;  // the heading's version, or "Unreleased"
  std::string Date;     // the heading's date, may be empty
  std::string Intro;    // the text before the first group, trimmed
  std::vector<Group> Groups;
};

// The change logs the program carries, by language code: "en" and "zh-Hans".
const std::map<std::string, std::string, std::less<>>& Texts();

// The releases of a change log in the order of the text. Text before the first
// release, sections under headings that do not read, and link reference lines
// are dropped.
std::vector<Release> Parse(std::string_view markdown);

// The releases not newer than version (all when version is empty), keeping
// "Unreleased" only when include_unreleased; order kept.
std::vector<Release> Upto(const std::vector<Release>& releases,
                          std::string_view version, bool include_unreleased);

// Upto of the change log of lang (English when lang has none).
std::vector<Release> For(std::string_view lang, std::string_view version,
                         bool include_unreleased);

}  // namespace lumbra::changelog

#endif  // LUMBRA_CHANGELOG_CHANGELOG_H_
