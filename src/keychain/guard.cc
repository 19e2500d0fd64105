#include "keychain/guard.h"

#include <utility>

#include "keychain/decision.h"
#include "keychain/substitute.h"

namespace lumbra::keychain {

vivarorer::credentials::Keychain Guard(
    vivarorer::credentials::Keychain record) {
  if (record.Run) return record;
  const Decision& decision = ProcessDecision();
  if (decision.off) record.Run = RunnerOf(StoreFor(decision.file));
  return record;
}

}  // namespace lumbra::keychain
