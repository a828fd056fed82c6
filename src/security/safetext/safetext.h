// Shell-safe formatting: fills a printf-style shell template and returns the text only when the
// arguments left the script's syntax as the template wrote it. Every argument must stay inside
// the word, quote or comment where the template put it, add no commands, words, redirections
// or expansions, and not turn a non-option word into an option. No quoting is added: the
// template quotes its placeholders where the shell needs it.
//
//   auto script = safetext::SprintfLang("exec \"%s\" \"$@\"\n", syntax::Dialect::kBash, path);
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "absl/functional/function_ref.h"
#include "base/errors/errors.h"
#include "base/errors/result.h"
#include "base/strfmt/strfmt.h"
#include "shell/syntax/syntax.h"

namespace hov::safetext {

HOV_SENTINEL_ERROR(ErrInvalidShellTemplate, "Invalid Shell Template");
HOV_SENTINEL_ERROR(ErrShellInjectionDetected, "Shell Injection Detected");

// The text standing for every argument in the template pass.
inline constexpr std::string_view kReplaceable = "REPLACEABLE";

using Dialect = shell::syntax::Dialect;

Result<std::string> SprintfLangV(std::string_view format, Dialect dialect,
                                 std::span<const FmtArg> args);

template <class... A>
Result<std::string> SprintfLang(std::string_view format, Dialect dialect, const A&... args) {
  if constexpr (sizeof...(A) == 0) {
    return SprintfLangV(format, dialect, {});
  } else {
    const FmtArg list[] = {strfmt::MakeArg<A>(args)...};
    return SprintfLangV(format, dialect, list);
  }
}

// A deep copy of formatter arguments in which every reachable string went through `f`. The
// copies live in `holders`; `args` points into them (or at the originals for values without
// strings, which are shared unchanged).
struct MutatedArgs {
  std::vector<std::shared_ptr<const void>> holders;
  std::vector<FmtArg> args;
};
MutatedArgs DeepCopyMutateStrings(std::span<const FmtArg> args,
                                  absl::FunctionRef<std::string(std::string_view)> f);

// Turns brace expressions of the words Bash brace-expands (command words, for-loop items,
// unindexed array values, declaration values, redirection targets other than here-documents and
// here-strings) into brace-expansion nodes, merging adjacent literal parts.
void SplitBracesInPlace(shell::syntax::File& file);

// Whether a word, given as its parts, begins with a dash: {decided, dash}.
std::pair<bool, bool> LeadingDash(std::span<const shell::syntax::Node* const> parts,
                                  bool in_double_quotes);

// Whether result text `r` is template text `t` with each marker replaced by some text; with
// `charCheck`, a replacement may not hold an unescaped '?', '*' or '!' nor end in a lone '\'.
bool VerifyStrings(std::string_view t, std::string_view r, bool char_check);

// Whether two trees have the same structure (template against result).
bool TreesMatch(const shell::syntax::Node& tmpl, const shell::syntax::Node& result);

}  // namespace hov::safetext
