#include "logs/ring.h"

#include <algorithm>
#include <chrono>

#include "logs/entry_queue.h"
#include "logs/file_writer.h"
#include "logs/line_writer.h"
#include "redact/redact.h"

namespace lumbra::logs {
namespace {

Options WithDefaults(Options opts) {
  if (opts.Size <= 0) opts.Size = kDefaultSize;
  if (opts.MaxFileBytes <= 0) opts.MaxFileBytes = kDefaultMaxFileBytes;
  if (opts.Keep <= 0) opts.Keep = kDefaultKeep;
  return opts;
}

bool Passes(const core::LogEntry& e, std::string_view filter) {
  if (filter.empty()) return true;
  if (filter.back() == ':') return std::string_view(e.Source).starts_with(filter);
  return e.Source == filter;
}

}  // namespace

Ring::Ring(Key, Options opts)
    : opts_(WithDefaults(std::move(opts))), entries_(opts_.Size) {}

Ring::~Ring() { Close(); }

std::shared_ptr<Ring> New(Options opts) {
  auto ring = std::make_shared<Ring>(Ring::Key(), std::move(opts));
  ring->self_ = ring;
  if (!ring->opts_.Dir.empty()) {
    ring->queue_ = std::make_shared<EntryQueue>(kQueueCapacity);
    ring->file_writer_ = std::jthread(
        [dir = ring->opts_.Dir, max = ring->opts_.MaxFileBytes,
         keep = ring->opts_.Keep, queue = ring->queue_,
         dropped = &ring->dropped_] {
          RunFileWriter(dir, max, keep, *queue, *dropped);
        });
  }
  return ring;
}

void Ring::Append(core::LogEntry entry) {
  if (entry.Time == core::Time{}) entry.Time = std::chrono::system_clock::now();
  if (entry.Level.empty()) entry.Level = core::kInfo;
  while (!entry.Message.empty() &&
         (entry.Message.back() == '\n' || entry.Message.back() == '\r')) {
    entry.Message.pop_back();
  }
  entry.Message = redact::Text(entry.Message);
  {
    std::lock_guard lock(mu_);
    entry.Seq = ++seq_;
    entries_[next_] = entry;
    next_ = (next_ + 1) % entries_.size();
    if (next_ == 0) wrapped_ = true;
    if (queue_ && !queue_->TryPush(entry)) dropped_.fetch_add(1);
  }
  core::LogAppended event;
  event.Entry = std::move(entry);
  // Logging never throws into the thread that logs (a catch block, a
  // worker's last words): a listener's failure costs that listener the line.
  try {
    core::Publish(opts_.Bus, event);
  } catch (...) {
    dropped_.fetch_add(1);
  }
}

std::vector<core::LogEntry> Ring::Tail(int n, std::string_view filter) const {
  std::vector<core::LogEntry> out;
  if (n <= 0) return out;
  std::lock_guard lock(mu_);
  const size_t size = entries_.size();
  const size_t filled = wrapped_ ? size : next_;
  for (size_t k = 0; k < filled && out.size() < static_cast<size_t>(n); ++k) {
    const core::LogEntry& e = entries_[(next_ + size - 1 - k) % size];
    if (Passes(e, filter)) out.push_back(e);
  }
  std::reverse(out.begin(), out.end());
  return out;
}

std::string Ring::Path() const {
  if (opts_.Dir.empty()) return "";
  return opts_.Dir + "/" + std::string(kLogFileName);
}

std::unique_ptr<LineWriter> Ring::Writer(std::string source) {
  return std::make_unique<LineWriter>(self_, std::move(source));
}

void Ring::Close() {
  std::call_once(close_once_, [this] {
    {
      std::lock_guard lock(mu_);
      if (queue_) queue_->Close();
      queue_.reset();
    }
    if (file_writer_.joinable()) file_writer_.join();
  });
}

}  // namespace lumbra::logs
