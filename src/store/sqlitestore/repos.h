// The repositories over the app database's writer connection.
#ifndef LUMBRA_STORE_SQLITESTORE_REPOS_H_
#define LUMBRA_STORE_SQLITESTORE_REPOS_H_

#include <functional>
#include <span>
#include <utility>
#include <vector>

#include "jobs/store.h"
#include "store/sqlitedb/conn.h"
#include "store/store.h"

namespace lumbra::store::sqlitestore {

class JobsRepo final : public jobs::Store {
 public:
  // committed, when given, is called after each transaction that saved jobs.
  explicit JobsRepo(sqlitedb::Conn& conn, std::function<void()> committed = nullptr)
      : conn_(conn), committed_(std::move(committed)) {}
  core::Result<void> SaveJob(const core::Context& ctx, const jobs::Job& job) override;
  // In one transaction: either every job is stored or none.
  core::Result<void> SaveJobs(const core::Context& ctx,
                              const std::vector<jobs::Job>& jobs) override;
  core::Result<std::vector<jobs::Job>> LoadJobs(const core::Context& ctx,
                                                const jobs::Filter& filter) override;
  core::Result<void> DeleteJobs(const core::Context& ctx, core::Time before) override;

 private:
  // Stores the jobs in order in one transaction.
  core::Result<void> Save(const core::Context& ctx, std::span<const jobs::Job> jobs);

  sqlitedb::Conn& conn_;
  std::function<void()> committed_;
};

class DocumentsRepo final : public store::Documents {
 public:
  explicit DocumentsRepo(sqlitedb::Conn& conn) : conn_(conn) {}
  core::Result<std::optional<std::string>> Get(const core::Context& ctx,
                                               std::string_view key) override;
  core::Result<void> Put(const core::Context& ctx, std::string_view key,
                         std::string_view doc) override;
  core::Result<void> Delete(const core::Context& ctx, std::string_view key) override;

 private:
  sqlitedb::Conn& conn_;
};

class LicencesRepo final : public store::Licences {
 public:
  explicit LicencesRepo(sqlitedb::Conn& conn) : conn_(conn) {}
  core::Result<void> Put(const core::Context& ctx,
                         const core::LicenceAcceptance& a) override;
  core::Result<void> Delete(const core::Context& ctx, std::string_view licence,
                            std::string_view model) override;
  core::Result<std::vector<core::LicenceAcceptance>> List(
      const core::Context& ctx) override;

 private:
  sqlitedb::Conn& conn_;
};

// True when text is one JSON value.
bool ValidJSON(std::string_view text);

}  // namespace lumbra::store::sqlitestore

#endif  // LUMBRA_STORE_SQLITESTORE_REPOS_H_
