#include "engine/protocol/handshake.h"

#include "engine/protocol/constants.h"
#include "sysinfo/sysinfo.h"

namespace lumbra::engine::protocol {

std::vector<std::string> FamiliesOf(Role role) {
  if (role == Role::media) return {};
  return {"embedding_gemma2", "qwen3_asr", "qwen3_forced_aligner", "qwen3_5", "gemma4"};
}

Device MachineDevice() {
  const sysinfo::Info& info = sysinfo::Get();
  Device d;
  d.name = info.Chip;
  d.memory = info.Memory;
  d.os = info.OS;
  return d;
}

HelloResult MakeHelloResult(Role role, int64_t pid) {
  HelloResult r;
  r.protocol = protocolVersion;
  r.version = std::string(kEngineVersion);
  r.role = role;
  r.pid = pid;
  r.concurrency = JobLimit(role);
  for (std::string_view m : methodList(role)) r.methods.emplace_back(m);
  r.families = FamiliesOf(role);
  r.device = MachineDevice();
  return r;
}

}  // namespace lumbra::engine::protocol
