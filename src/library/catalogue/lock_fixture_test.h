// A library for the tests of folder passwords and the access filter, with
// folders made by name and password records written without hashing.
#ifndef LUMBRA_LIBRARY_CATALOGUE_LOCK_FIXTURE_TEST_H_
#define LUMBRA_LIBRARY_CATALOGUE_LOCK_FIXTURE_TEST_H_

#include <string>

#include "library/catalogue/folder_locks.h"
#include "library/catalogue/folder_locks_internal.h"
#include "library/catalogue/folders.h"
#include "library/sidecar/sidecar_fixture_test.h"

namespace lumbra::library::fixture {

class LockTest : public LibraryTest {
 protected:
  // A new folder's id.
  std::string folder(const std::string& name, const std::string& parent = "") {
    Folder f;
    f.Name = name;
    f.ParentID = parent;
    auto made = CreateFolder(*lib_, kCtx, f);
    EXPECT_TRUE(made) << made.error().Message();
    return made ? made->ID : "";
  }
  // A password record with the stored hash, without the cost of hashing.
  void lock(const std::string& id, bool agent = false,
            const std::string& hash = "x") {
    auto st = insertLockSQL({id, hash, "", agent, now_, now_});
    exec(st.sql, st.args);
  }
};

}  // namespace lumbra::library::fixture

#endif  // LUMBRA_LIBRARY_CATALOGUE_LOCK_FIXTURE_TEST_H_
