// Shell-style patterns over "/"-separated paths.
//
// "*" matches any run of characters other than "/", "?" one such character, "[...]" a class with
// ranges and "^" negation, "\" escapes the next character. There is no recursive wildcard.
#pragma once

#include <string_view>
#include <vector>

#include "base/context/context.h"
#include "base/errors/errors.h"
#include "fs/path.h"
#include "fs/uri.h"

namespace hov::fs {

// The error of a malformed pattern ("syntax error in pattern").
HOV_SENTINEL_ERROR(ErrBadPattern, "syntax error in pattern");

// Whether name matches pattern as a whole; ErrBadPattern for a malformed pattern.
Result<bool> Match(std::string_view pattern, std::string_view name);

// The paths below dir that match pattern, relative to dir, in the order ReadDir gives them.
// A pattern without special characters matches when that path exists. Unreadable directories
// are skipped; only a malformed pattern is an error. Patterns never reach above dir: a literal
// part with an empty, "." or ".." element matches nothing.
Result<std::vector<RelativePath>> Glob(const Context& ctx, const Path& dir, std::string_view pattern);

}  // namespace hov::fs
