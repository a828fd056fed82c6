// The table of MIME types by file extension.
//
// Lookup order: the system's table /etc/mime.types (when present; read once, on first use)
// first, then a small built-in table of common types. Extensions are compared without ASCII case
// and include the leading dot (".png").
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace hov::media {

// The MIME type registered for `ext` (with its parameters, if the table gives any), or nothing.
std::optional<std::string> TypeByExtension(std::string_view ext);

// The media type of a MIME text without parameters, lower-cased ("text/css" for
// "Text/CSS; charset=utf-8"); nothing when it is not of the form type/subtype.
std::optional<std::string> MediaTypeWithoutParams(std::string_view mime);

}  // namespace hov::media
