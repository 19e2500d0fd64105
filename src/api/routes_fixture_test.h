// The fixture of the route tests: a library with items, folders, a tag and
// a locked folder, and a server whose current library it is.
#ifndef LUMBRA_API_ROUTES_FIXTURE_TEST_H_
#define LUMBRA_API_ROUTES_FIXTURE_TEST_H_

#include <gtest/gtest.h>

#include <set>

#include "api/server.h"
#include "api/test_util.h"
#include "core/context.h"
#include "library/catalogue/folder_locks.h"
#include "library/catalogue/folders.h"
#include "library/catalogue/item_rows.h"
#include "library/catalogue/tags.h"
#include "library/ingest/ingest.h"
#include "library/library.h"
#include "testutil/testutil.h"

namespace lumbra::api::apitest {

inline const core::Context kCtx = core::Context::Background();
inline constexpr char kMain[] = "lumbra_main";

inline std::set<std::string> IDs(const nlohmann::json& items) {
  std::set<std::string> out;
  for (const auto& it : items) out.insert(it["id"].get<std::string>());
  return out;
}

// A library with four text items: "a" and "b" at the top, "c" in a folder
// "Top/Sub", "secret" in a locked folder; "a" and "secret" are tagged "red".
class RoutesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = library::Create(kCtx, tmp_.Join("One.lumbralib"), "One", {});
    ASSERT_TRUE(made) << made.error().Message();
    lib_ = *made;
    a_ = Add("a b.txt", "alpha text");
    b_ = Add("b.txt", "bravo text 0123456789");
    c_ = Add("c.txt", "charlie");
    secret_ = Add("secret.txt", "hidden words");
    top_ = Folder("Top", "");
    sub_ = Folder("Sub", top_);
    locked_ = Folder("Private", "");
    ASSERT_TRUE(library::AddToFolder(*lib_, kCtx, sub_, {c_}));
    ASSERT_TRUE(library::AddToFolder(*lib_, kCtx, locked_, {secret_}));
    ASSERT_TRUE(library::TagItems(*lib_, kCtx, {a_, secret_}, {"red"}, "user"));
    ASSERT_TRUE(library::SetFolderPassword(*lib_, kCtx, locked_, "correct horse 9", ""));
    library::LockFolder(*lib_, locked_);

    Options o;
    o.Libraries.Current = [this] { return current_ ? lib_ : nullptr; };
    o.Libraries.ByID = [this](std::string_view id) -> library::LibraryPtr {
      if (lib_ != nullptr && lib_->ID() == id) return lib_;
      if (other_ != nullptr && other_->ID() == id) return other_;
      return nullptr;
    };
    o.CollectInto = [this] { return collect_into_; };
    o.Logf = [](std::string_view) {};
    Configure(o);
    server_ = std::make_unique<Server>(std::move(o));
    server_->SetToken(kMain);
  }
  // Adds to the server's options before it is made.
  virtual void Configure(Options&) {}

  void TearDown() override {
    if (other_ != nullptr) (void)other_->Close();
    if (lib_ != nullptr) (void)lib_->Close();
  }

  std::string Add(const std::string& name, const std::string& data,
                  library::Storage storage = "") {
    std::string path = tmp_.Join("in/" + name);
    testutil::WriteFile(path, data);
    library::IngestOptions o;
    o.Storage = storage;
    auto r = library::Ingest(*lib_, kCtx, path, o);
    EXPECT_TRUE(r) << r.error().Message();
    return r ? r->Item.ID : "";
  }
  std::string Folder(const std::string& name, const std::string& parent) {
    library::Folder f;
    f.Name = name;
    f.ParentID = parent;
    auto made = library::CreateFolder(*lib_, kCtx, f);
    EXPECT_TRUE(made) << made.error().Message();
    return made ? made->ID : "";
  }
  Response Get(const std::string& target,
               std::initializer_list<HeaderField> extra = {}) {
    Request r = Req("GET", target, extra);
    r.headers.emplace_back("Authorization", std::string("Bearer ") + kMain);
    return Call(*server_, r);
  }

  // A request with the main token and a body.
  Response Send(const std::string& method, const std::string& target,
                const std::string& body = "") {
    Request r = Req(method, target, {}, body);
    r.headers.emplace_back("Authorization", std::string("Bearer ") + kMain);
    return Call(*server_, r);
  }

  testutil::TempDir tmp_;
  library::LibraryPtr lib_, other_;
  bool current_ = true;
  std::string collect_into_;
  std::string a_, b_, c_, secret_, top_, sub_, locked_;
  std::unique_ptr<Server> server_;
};

}  // namespace lumbra::api::apitest

#endif  // LUMBRA_API_ROUTES_FIXTURE_TEST_H_
