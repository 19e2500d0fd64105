// The linked items of one library by folder, as its watching task keeps them
// between checks, and which of them a set of changed paths concerns.
#ifndef LUMBRA_LINKWATCH_INDEX_H_
#define LUMBRA_LINKWATCH_INDEX_H_

#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "library/model/item.h"

namespace lumbra::linkwatch {

class Index {
 public:
  // Forgets everything, then puts each item.
  void Reset(const std::vector<library::Item>& items);
  // Removes each id, then puts each item.
  void Update(const std::vector<std::string>& ids,
              const std::vector<library::Item>& items);
  // Records the item (its earlier record removed first).
  void Put(const library::Item& item);
  // Forgets the item; unknown ids are left alone.
  void Remove(const std::string& id);

  // The folders with present (not missing) linked files, and how many each
  // holds directly.
  const std::map<std::string, int>& Dirs() const { return dirs_; }

  // The ids of the items a change may concern, each once, in the order
  // found: the items of the changed paths (D: a file itself, or the files
  // directly in a folder and one folder below it), every item inside a
  // dirty root (R), and, when D holds the volumes folder V, every missing
  // item and every item on a disk.
  std::vector<std::string> Affected(const std::set<std::string>& paths,
                                    const std::set<std::string>& roots,
                                    const std::string& volumes) const;

 private:
  struct LinkedAt {
    std::string path;
    bool missing = false;
  };
  std::unordered_map<std::string, LinkedAt> items_;
  std::map<std::string, int> dirs_;
  std::map<std::string, std::vector<std::string>> by_dir_;
};

}  // namespace lumbra::linkwatch

#endif  // LUMBRA_LINKWATCH_INDEX_H_
