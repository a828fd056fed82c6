// Helpers shared by the engine error conversions and the retry decisions.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "google/rpc/status.pb.h"

namespace hov::noctra::utils::internal {

// HTML character references (named and numeric) replaced by their characters.
std::string UnescapeHTML(std::string_view s);
// Every run of white space made one space, ends trimmed.
std::string CollapseSpace(std::string_view s);
// Each detail of the status as protobuf JSON (with "@type"); details that cannot be encoded
// are skipped.
std::vector<std::string> DetailsAsJSON(const google::rpc::Status& st);
// The reason of the first error-info detail of the body's status (exact type URL) that
// decodes; "" when none.
std::string BodyReason(std::string_view body);

}  // namespace hov::noctra::utils::internal
