#include "platform/pdf_test_files.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/format.h"

namespace lumbra::platform::pdftest {

std::string MakePDF(const std::vector<Page>& pages) {
  std::vector<std::string> objects;
  std::string kids;
  const size_t first_page = 3;
  for (size_t i = 0; i < pages.size(); ++i) {
    kids += core::Sprintf("%d 0 R ", first_page + 2 * i);
  }
  objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  objects.push_back(core::Sprintf("<< /Type /Pages /Kids [%s] /Count %d >>",
                                  kids, pages.size()));
  for (size_t i = 0; i < pages.size(); ++i) {
    const Page& p = pages[i];
    objects.push_back(core::Sprintf(
        "<< /Type /Page /Parent 2 0 R /MediaBox [%v %v %v %v] /Rotate %d "
        "/Contents %d 0 R >>",
        p.x, p.y, p.x + p.width, p.y + p.height, p.rotate,
        first_page + 2 * i + 1));
    objects.push_back(core::Sprintf("<< /Length %d >>\nstream\n%s\nendstream",
                                    p.content.size() + 0, p.content));
  }
  std::string out = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(out.size());
    out += core::Sprintf("%d 0 obj\n%s\nendobj\n", i + 1, objects[i]);
  }
  const size_t xref = out.size();
  out += core::Sprintf("xref\n0 %d\n0000000000 65535 f \n", objects.size() + 1);
  for (size_t off : offsets) out += core::Sprintf("%010d 00000 n \n", off);
  out += core::Sprintf(
      "trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n",
      objects.size() + 1, xref);
  return out;
}

std::string PlainPDF(int pages) {
  return MakePDF(std::vector<Page>(pages, Page{.width = 100, .height = 100}));
}

bool Encrypt(const std::string& in, const std::string& out,
             const std::string& user_password) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::freopen("/dev/null", "w", stderr);
    ::execlp("qpdf", "qpdf", "--encrypt", user_password.c_str(), "owner-pw",
             "256", "--", in.c_str(), out.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  if (pid < 0) return false;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace lumbra::platform::pdftest
