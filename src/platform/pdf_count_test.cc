#include "platform/pdf_count.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/pdf_test_files.h"

namespace lumbra::platform::internal {
namespace {

TEST(PageCountFromStructureTest, FollowsRootPagesAndCount) {
  struct Case {
    const char* name;
    std::string pdf;
    int64_t want;
  } cases[] = {
      {"a plain file", pdftest::PlainPDF(7), 7},
      {"an incremental update's later objects win",
       pdftest::PlainPDF(2) +
           "1 0 obj\n<< /Type /Catalog /Pages 9 0 R >>\nendobj\n"
           "9 0 obj\n<< /Type /Pages /Kids [] /Count 5 >>\nendobj\n"
           "trailer\n<< /Size 10 /Root 1 0 R /Prev 9 >>\n%%EOF\n",
       5},
      {"object 12 is not object 2",
       "%PDF-1.4\n1 0 obj << /Pages 2 0 R >> endobj\n"
       "2 0 obj << /Type /Pages /Count 3 >> endobj\n"
       "12 0 obj << /Type /Pages /Count 40 >> endobj\n"
       "trailer << /Root 1 0 R >>\n",
       3},
      {"a key that only begins like /Pages is skipped",
       "1 0 obj << /PageLayout /OneColumn /Pages 2 0 R >> endobj\n"
       "2 0 obj << /Count 4 >> endobj trailer << /Root 1 0 R >>",
       4},
      {"a linearized file's /N when the tree is out of reach",
       "%PDF-1.5\n1 0 obj << /Linearized 1 /L 5000 /N 12 /T 4000 >> endobj\n",
       12},
      {"nothing to follow", "%PDF-1.7\n% only a comment\n", 0},
      {"a root that names no object", "trailer << /Root 8 0 R >>", 0},
      {"a cut-off count",
       "trailer << /Root 1 0 R >> 1 0 obj << /Pages 2 0 R >> endobj "
       "2 0 obj << /Count",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PageCountFromStructure(c.pdf), c.want);
  }
}

}  // namespace
}  // namespace lumbra::platform::internal
