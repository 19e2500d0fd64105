// The fixture of the duplicate tests: the ingest fixture's library, with
// files brought in as managed or linked items that may repeat one another,
// each added one second after the one before.
#ifndef LUMBRA_LIBRARY_UPKEEP_DUPS_TESTING_TEST_H_
#define LUMBRA_LIBRARY_UPKEEP_DUPS_TESTING_TEST_H_

#include <chrono>
#include <string>

#include "library/ingest/ingest_testing_test.h"
#include "library/model/meta.h"

namespace lumbra::library::libtest {

class DupsTest : public IngestTest {
 protected:
  // Brings in a file of these bytes, a duplicate allowed.
  Item add(const std::string& name, const std::string& data,
           IngestOptions o = {}) {
    Advance(std::chrono::seconds(1));
    o.AllowDuplicate = true;
    return MustIn(Source(name, data), o).Item;
  }
  // The same as a linked item.
  Item linked(const std::string& name, const std::string& data) {
    IngestOptions o;
    o.Storage = std::string(kLinked);
    return add(name, data, o);
  }
};

}  // namespace lumbra::library::libtest

#endif  // LUMBRA_LIBRARY_UPKEEP_DUPS_TESTING_TEST_H_
