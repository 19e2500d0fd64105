// The repositories of the app database that other packages use through
// interfaces: small JSON documents by key, and model licence acceptances.
#ifndef LUMBRA_STORE_STORE_H_
#define LUMBRA_STORE_STORE_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "core/records.h"

namespace lumbra::store {

// Small JSON documents by key ("settings:app", "notifications", "reader/<id>").
class Documents {
 public:
  virtual ~Documents() = default;
  // The document's bytes, or nothing when no document has the key.
  virtual core::Result<std::optional<std::string>> Get(const core::Context& ctx,
                                                       std::string_view key) = 0;
  // Stores the document; the key must not be empty and doc must be JSON.
  virtual core::Result<void> Put(const core::Context& ctx, std::string_view key,
                                 std::string_view doc) = 0;
  // Removes the document; a missing key is no error.
  virtual core::Result<void> Delete(const core::Context& ctx,
                                    std::string_view key) = 0;
};

// The user's acceptances of model licences.
class Licences {
 public:
  virtual ~Licences() = default;
  // Stores the acceptance, replacing the time of an earlier one.
  virtual core::Result<void> Put(const core::Context& ctx,
                                 const core::LicenceAcceptance& a) = 0;
  // Removes the acceptance of exactly that licence and model.
  virtual core::Result<void> Delete(const core::Context& ctx,
                                    std::string_view licence,
                                    std::string_view model) = 0;
  // Every acceptance, by licence, then model.
  virtual core::Result<std::vector<core::LicenceAcceptance>> List(
      const core::Context& ctx) = 0;
};

}  // namespace lumbra::store

#endif  // LUMBRA_STORE_STORE_H_
