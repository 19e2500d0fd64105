// The user's own places: the folders whose files count as the user's
// material, by which tools that read files on request decide whether a path
// may be offered to them.
#ifndef LUMBRA_COLLECT_PLACES_H_
#define LUMBRA_COLLECT_PLACES_H_

#include <string>
#include <string_view>
#include <vector>

namespace lumbra::collect {

// The places of one user.
struct HomePlaces {
  std::string Home;                  // the home folder; "" when unknown
  std::vector<std::string> Temp;     // temporary folders
  std::vector<std::string> Volumes;  // folders under which volumes are mounted
  std::vector<std::string> Known;    // further folders that are the user's

  // True when path lies outside the user's places. Paths are compared as
  // written after symbolic links are resolved as far as the path exists (the
  // missing rest joined on), in their letter case:
  //  - in or at a known folder: inside;
  //  - in a temporary folder: outside when an element below it begins ".";
  //  - under a volumes folder: outside when an element below the volume's
  //    own folder begins ".";
  //  - in the home folder: under "Library" outside (but in an application
  //    container's "Library/Containers/<app>/Data/tmp", only when an element
  //    below that begins "."); elsewhere outside when an element begins ".";
  //  - anywhere else: outside.
  bool OutsideHome(std::string_view path) const;
};

// The places of the user running the program: the home folder ($HOME, or
// the password database's), the temporary folder ($TMPDIR, or "/tmp") and
// "/tmp", the volume folders "/media/<user>", "/run/media/<user>" and "/mnt",
// and the given known folders.
HomePlaces DefaultHomePlaces(const std::vector<std::string>& known);

// The path with symbolic links resolved through its deepest existing folder
// and the rest joined on, cleaned; a relative path is taken from the working
// folder.
std::string ResolveExisting(std::string_view path);

}  // namespace lumbra::collect

#endif  // LUMBRA_COLLECT_PLACES_H_
