// The item a request names, shared by the read and edit routes.
#ifndef LUMBRA_API_ITEM_OF_H_
#define LUMBRA_API_ITEM_OF_H_

#include <optional>

#include "api/http.h"
#include "core/json.h"
#include "library/model/item.h"

namespace lumbra::library {
class Library;
}  // namespace lumbra::library

namespace lumbra::api {

// The item of the path's {id} as agents see it; nullopt with 404
// "not_found" (also behind a closed folder lock) or 500 "read_failed"
// written.
std::optional<library::Item> ItemOf(const library::Library& lib,
                                    const Request& req, Response& res);

// The single-item answer: the item with its tags, its folders and its page
// metadata.
core::Json ItemAnswer(const library::Library& lib, const core::Context& ctx,
                      const library::Item& item);

}  // namespace lumbra::api

#endif  // LUMBRA_API_ITEM_OF_H_
