#include "library/catalogue/source.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/bus.h"
#include "library/catalogue/item_rows.h"
#include "library/library.h"
#include "library/library_internal.h"
#include "library/testing_test.h"
#include "store/sqlitedb/conn.h"
#include "testutil/testutil.h"

namespace lumbra::library {
namespace {

TEST(CleanSourceURLTest, Addresses) {
  struct Case {
    std::string name;
    std::string in;
    std::string want;   // the cleaned address when accepted
    std::string error;  // the text before the invalid-request error's
  };
  const std::string long_url = "https://example.com/" + std::string(4077, 'a');
  ASSERT_EQ(long_url.size(), 4097u);
  const std::vector<Case> cases = {
      {"no source", "", "", ""},
      {"only blanks", " \t\n", "", ""},
      {"plain", "https://example.com/a?b=c#d", "https://example.com/a?b=c#d",
       ""},
      {"trimmed", "  http://example.com/x \n", "http://example.com/x", ""},
      {"capital scheme kept", "HTTPS://Example.com/", "HTTPS://Example.com/",
       ""},
      {"port", "http://example.com:8080/", "http://example.com:8080/", ""},
      {"ipv6", "http://[::1]:80/", "http://[::1]:80/", ""},
      {"longest", long_url.substr(0, 4096), long_url.substr(0, 4096), ""},
      {"too long", long_url, "", "source address: longer than 4096 bytes: "},
      {"space inside", "https://example.com/a b", "",
       "source address: has spaces: "},
      {"tab inside", "https://example.com/a\tb", "",
       "source address: has spaces: "},
      {"no-break space inside", "https://example.com/a\u00a0b", "",
       "source address: has spaces: "},
      {"control character", "https://example.com/\x7f", "",
       "source address: has spaces: "},
      {"bad escape", "https://example.com/%zz", "", "source address: "},
      {"bad port", "http://example.com:port/", "", "source address: "},
      {"ftp", "ftp://example.com/file", "",
       "source address: not an http or https address: "},
      {"file", "file:///Users/me/a.jpg", "",
       "source address: not an http or https address: "},
      {"no host", "http:///path", "",
       "source address: not an http or https address: "},
      {"only a port", "http://:80/", "",
       "source address: not an http or https address: "},
      {"opaque", "http:example.com", "",
       "source address: not an http or https address: "},
      {"relative", "/just/a/path", "",
       "source address: not an http or https address: "},
  };
  for (const auto& c : cases) {
    auto got = CleanSourceURL(c.in);
    if (c.error.empty()) {
      ASSERT_TRUE(got) << c.name << ": " << got.error().Message();
      EXPECT_EQ(*got, c.want) << c.name;
      continue;
    }
    ASSERT_FALSE(got) << c.name << " gave " << *got;
    EXPECT_EQ(got.error().Message(),
              c.error + core::ErrInvalidRequest.Message())
        << c.name;
    EXPECT_TRUE(core::Is(got.error(), core::ErrInvalidRequest)) << c.name;
  }
}

const core::Context kCtx = core::Context::Background();

// A library with fake sidecar writers and a recorded bus.
struct Fixture : libtest::FakeLibrary {
  Fixture() : FakeLibrary("Source") {}

  void addItem(const std::string& id, const std::string& kind,
               const std::string& ext, const std::string& source) {
    auto r = internal::Writer(*lib).Exec(
        kCtx,
        "INSERT INTO items (id, kind, ext, name, storage, rel_path, "
        "source_url, added_at, updated_at) "
        "VALUES (?, ?, ?, 'x', 'managed', 'x', ?, 1, 1)",
        {id, kind, ext, source});
    ASSERT_TRUE(r) << r.error().Message();
  }

  std::string source(const std::string& id) {
    auto item = ItemByID(*lib, kCtx, id);
    EXPECT_TRUE(item) << item.error().Message();
    return item ? item->SourceURL : "";
  }

  size_t calls() {
    std::lock_guard lock(sidecars->mu);
    size_t n = sidecars->calls.size();
    sidecars->calls.clear();
    return n;
  }
};

const char kPhoto[] = "01HX00000000000000000PHOTO";
const char kLink[] = "01HX000000000000000000LINK";

TEST(SetSourceURLTest, StoresTheCleanedAddress) {
  Fixture f;
  ASSERT_TRUE(f.lib);
  f.addItem(kPhoto, "image", "jpg", "");
  libtest::ContentLog events(&f.bus);

  ASSERT_TRUE(SetSourceURL(*f.lib, kCtx, kPhoto, "  https://example.com/p \n"));
  EXPECT_EQ(f.source(kPhoto), "https://example.com/p");
  EXPECT_EQ(f.calls(), 1u);
  ASSERT_EQ(events.Events().size(), 1u);
  EXPECT_EQ(events.Events()[0].IDs, std::vector<std::string>{kPhoto});

  // The address it already has: nothing written, nothing announced.
  ASSERT_TRUE(SetSourceURL(*f.lib, kCtx, kPhoto, "https://example.com/p "));
  EXPECT_EQ(f.calls(), 0u);
  EXPECT_EQ(events.Events().size(), 1u);

  // A bad address changes nothing; an empty one clears the source.
  auto bad = SetSourceURL(*f.lib, kCtx, kPhoto, "ftp://example.com/p");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(core::Is(bad.error(), core::ErrInvalidRequest));
  EXPECT_EQ(f.source(kPhoto), "https://example.com/p");
  ASSERT_TRUE(SetSourceURL(*f.lib, kCtx, kPhoto, ""));
  EXPECT_EQ(f.source(kPhoto), "");

  auto unknown = SetSourceURL(*f.lib, kCtx, "01HXUNKNOWN", "https://a.example");
  ASSERT_FALSE(unknown);
  EXPECT_TRUE(core::Is(unknown.error(), core::ErrNotFound));
}

TEST(SetSourceURLTest, SavedLinksHaveNoSource) {
  struct Case {
    std::string kind, ext, text;
    bool refused;
  };
  const std::vector<Case> cases = {
      {"web", "webloc", "https://example.com/", true},
      {"web", "url", "", true},  // not even cleared
      {"web", "html", "https://example.com/", false},
      {"other", "url", "https://example.com/", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind + "/" + c.ext);
    Fixture f;
    ASSERT_TRUE(f.lib);
    f.addItem(kLink, c.kind, c.ext, "https://old.example/");
    auto r = SetSourceURL(*f.lib, kCtx, kLink, c.text);
    if (!c.refused) {
      EXPECT_TRUE(r) << r.error().Message();
      EXPECT_EQ(f.source(kLink), c.text);
      continue;
    }
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(),
              "a saved link's address is the item itself, not its source: " +
                  core::ErrInvalidRequest.Message());
    EXPECT_EQ(f.source(kLink), "https://old.example/");
    EXPECT_EQ(f.calls(), 0u);
  }
}

}  // namespace
}  // namespace lumbra::library
