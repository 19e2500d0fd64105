#include "engine/standin/canned.h"

#include <nlohmann/json.hpp>

#include "atomicfile/read.h"
#include "atomicfile/write.h"

namespace lumbra::engine::standin {

namespace {

constexpr int64_t kMaxData = 64 << 20;

// The entry of list for turn n: the last one once the list is used up.
const core::Json* InTurn(const core::Json& list, int64_t n) {
  if (!list.is_array() || list.empty()) return nullptr;
  size_t i = std::min(static_cast<size_t>(n), list.size() - 1);
  return &list[i];
}

}  // namespace

Canned::Canned() : data_(std::make_unique<core::Json>(core::Json::object())) {}
Canned::~Canned() = default;

core::Result<std::unique_ptr<Canned>> Canned::Load(const std::string& path) {
  auto text = atomicfile::ReadRegular(path, kMaxData);
  if (!text) return core::Fail(core::Wrap(text.error(), "canned data"));
  auto j = core::ParseJSON(*text);
  if (!j) return core::Fail(core::Wrap(j.error(), "canned data " + path));
  if (!j->is_object()) return core::Fail("canned data " + path + ": not a JSON object");
  auto c = std::make_unique<Canned>();
  *c->data_ = std::move(*j);
  c->state_path_ = path + ".state";
  if (auto state = atomicfile::ReadRegular(c->state_path_, kMaxData)) {
    if (auto s = core::ParseJSON(*state); s && s->is_object()) {
      c->starts_ = s->value("starts", int64_t{0});
      if (auto it = s->find("turns"); it != s->end() && it->is_object()) {
        for (const auto& [k, v] : it->items()) {
          if (v.is_number_integer()) c->turns_[k] = v.get<int64_t>();
        }
      }
    }
  }
  return c;
}

void Canned::Save() {
  if (state_path_.empty()) return;
  core::Json state = {{"starts", starts_}, {"turns", core::Json::object()}};
  for (const auto& [k, v] : turns_) state["turns"][k] = v;
  (void)atomicfile::WriteRuntimeJSON(state_path_, state, 0600);
}

StartPlan Canned::Start() {
  std::lock_guard lock(mu_);
  StartPlan plan;
  auto it = data_->find("start");
  const core::Json* entry = it == data_->end() ? nullptr : InTurn(*it, starts_);
  ++starts_;
  Save();
  if (entry == nullptr || !entry->is_object()) return plan;
  if (auto e = entry->find("exit"); e != entry->end() && e->is_number_integer()) {
    plan.exit = e->get<int>();
  }
  if (auto s = entry->find("stderr"); s != entry->end() && s->is_array()) {
    for (const auto& line : *s) {
      if (line.is_string()) plan.stderr_lines.push_back(line.get<std::string>());
    }
  }
  if (auto b = entry->find("stderrBytes"); b != entry->end() && b->is_number_integer()) {
    plan.stderr_lines.push_back(std::string(b->get<size_t>(), 'x'));
  }
  return plan;
}

const core::Json& Canned::Hello() const {
  static const core::Json* none = new core::Json(nullptr);
  auto it = data_->find("hello");
  return it == data_->end() ? *none : *it;
}

std::optional<core::Json> Canned::Next(std::string_view method) {
  std::lock_guard lock(mu_);
  auto methods = data_->find("methods");
  if (methods == data_->end() || !methods->is_object()) return std::nullopt;
  auto list = methods->find(std::string(method));
  if (list == methods->end()) return std::nullopt;
  int64_t& turn = turns_[std::string(method)];
  const core::Json* entry = InTurn(*list, turn);
  ++turn;
  Save();
  if (entry == nullptr) return std::nullopt;
  return *entry;
}

}  // namespace lumbra::engine::standin
