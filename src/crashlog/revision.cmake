# Writes the source file that records the build's version-control revision
# (OUTPUT), taken from the git work tree at SOURCE_DIR. The file is rewritten
# only when its content changes, so an unchanged revision rebuilds nothing.
set(revision "")
set(modified false)
find_package(Git QUIET)
if(GIT_FOUND)
  execute_process(
    COMMAND ${GIT_EXECUTABLE} rev-parse HEAD
    WORKING_DIRECTORY ${SOURCE_DIR}
    OUTPUT_VARIABLE revision RESULT_VARIABLE rc
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT rc EQUAL 0 OR NOT revision MATCHES "^[0-9a-f]+$")
    set(revision "")
  endif()
  if(revision)
    execute_process(
      COMMAND ${GIT_EXECUTABLE} status --porcelain
      WORKING_DIRECTORY ${SOURCE_DIR}
      OUTPUT_VARIABLE status RESULT_VARIABLE rc ERROR_QUIET)
    if(rc EQUAL 0 AND NOT status STREQUAL "")
      set(modified true)
    endif()
  endif()
endif()

set(content "// Made by revision.cmake at build time.
#include \"crashlog/build_revision.h\"

namespace lumbra::crashlog::internal {
const char kRevision[] = \"${revision}\";
const bool kModified = ${modified};
}  // namespace lumbra::crashlog::internal
")
set(old "")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
endif()
if(NOT old STREQUAL content)
  file(WRITE ${OUTPUT} "${content}")
endif()
