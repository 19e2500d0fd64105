#include "store/sqlitestore/checkpointer.h"

#include <utility>

#include "core/context.h"
#include "core/format.h"
#include "core/log.h"
#include "store/sqlitedb/conn.h"

namespace lumbra::store::sqlitestore {

core::Result<std::unique_ptr<Checkpointer>> Checkpointer::Start(std::string_view path) {
  auto conn = sqlitedb::Conn::Open(path, /*read_only=*/false);
  if (!conn) return core::Fail(core::Errorf("checkpointer: %w", conn.error()));
  return std::unique_ptr<Checkpointer>(new Checkpointer(std::move(*conn)));
}

Checkpointer::Checkpointer(std::unique_ptr<sqlitedb::Conn> conn) : conn_(std::move(conn)) {
  thread_ = std::jthread([this](std::stop_token stop) { Run(stop); });
}

Checkpointer::~Checkpointer() { Stop(); }

void Checkpointer::Stop() {
  if (!thread_.joinable()) return;
  thread_.request_stop();
  {
    std::lock_guard lock(mu_);
    cv_.notify_all();
  }
  thread_.join();
  (void)conn_->Close();
}

void Checkpointer::Committed() {
  bool wake;
  {
    std::lock_guard lock(mu_);
    wake = ++commits_ == kCommits;
  }
  if (wake) cv_.notify_all();
}

uint64_t Checkpointer::Rounds() {
  std::lock_guard lock(mu_);
  return rounds_;
}

uint64_t Checkpointer::WaitRounds(uint64_t rounds, std::chrono::steady_clock::duration bound) {
  std::unique_lock lock(mu_);
  cv_.wait_for(lock, bound, [&] { return rounds_ > rounds || stopped_; });
  return rounds_;
}

void Checkpointer::Run(std::stop_token stop) {
  auto ctx = core::Context::Background();
  while (true) {
    {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [&] { return commits_ >= kCommits || stop.stop_requested(); });
      if (stop.stop_requested()) break;
      commits_ = 0;
    }
    // A failure (the disk full, the file gone) costs nothing here: the
    // writer's own checkpoint still runs and reports what it meets.
    if (auto r = conn_->Query(ctx, "PRAGMA wal_checkpoint(PASSIVE)"); !r) {
      core::Log(core::kWarning, core::Sprintf("sqlitestore: checkpoint: %v", r.error()));
    }
    {
      std::lock_guard lock(mu_);
      ++rounds_;
    }
    cv_.notify_all();
  }
  std::lock_guard lock(mu_);
  stopped_ = true;
  cv_.notify_all();
}

}  // namespace lumbra::store::sqlitestore
