// The layout of the tools folder: the installed version behind the
// "yt-dlp" link, the manifest, and the pruning of old and half-made
// entries. Internal to the linktools package.
#ifndef LUMBRA_LINKTOOLS_LAYOUT_H_
#define LUMBRA_LINKTOOLS_LAYOUT_H_

#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "linktools/tools.h"

namespace lumbra::linktools::internal {

// True for yt-dlp versions: four digits, two, two, and maybe ".<digits>".
bool IsVersion(std::string_view v);

// The version the "yt-dlp" link of dir points to, when it names a complete
// release ("yt-dlp-<version>/<release name>", a regular file); else "".
std::string InstalledVersion(const std::string& dir);

// Deletes ".unpack-*" and ".download-*" entries and the "yt-dlp-<version>"
// folders whose version is not in keep.
void Prune(const std::string& dir, const std::vector<std::string>& keep);

// The manifest of dir; empty when missing or unreadable.
Manifest ReadManifest(const std::string& dir);
// Writes "tools.json" whole (0644).
core::Result<void> WriteManifest(const std::string& dir, const Manifest& m);

// True for a regular file (links followed).
bool IsRegular(const std::string& path);

}  // namespace lumbra::linktools::internal

#endif  // LUMBRA_LINKTOOLS_LAYOUT_H_
