// A JSON Schema validator (draft 2020-12 by default; the older drafts' array form of `items`,
// `additionalItems`, `definitions` and `dependencies` are understood too). Formats and content
// keywords are annotations only, as the default of the standard.
//
// References: "#", JSON pointers ("#/$defs/x"), plain-name anchors ("#name") and `$id`-relative
// identifiers inside the one compiled document. `$dynamicRef` resolves like `$ref`.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/errors/errors.h"

namespace hov::jsonschema {

// Bounds of one validation. A schema's references can make the work grow exponentially with its
// size (definitions that each name the next one twice), so one validation applies at most this
// many (sub)schemas, about half a second of work, far beyond what real tool arguments need. Schema
// documents, values and the nesting of schema applications are bounded by json::kMaxDepth.
inline constexpr int64_t kMaxValidationSteps = 500000;

class CompiledSchema {
 public:
  virtual ~CompiledSchema() = default;
  // No error when the value is valid; otherwise an error naming the failing location(s).
  virtual Error Validate(const nlohmann::ordered_json& value) const = 0;
};

// Compiles the decoded schema document added under the resource location `location` (for
// example "schema://schema.json"). Fails for a document that is not a schema, an unresolvable
// reference or a pattern that is not a regular expression.
Result<std::shared_ptr<const CompiledSchema>> Compile(nlohmann::ordered_json document,
                                                      std::string_view location);

// JSON equality of the standard: numbers by value (1 equals 1.0), objects whatever the order.
// Iterative: values of any depth can be compared.
bool JsonEqual(const nlohmann::ordered_json& a, const nlohmann::ordered_json& b);

}  // namespace hov::jsonschema
