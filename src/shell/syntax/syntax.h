// A parser, walker and single-line printer for Bash command lines.
//
//   HOV_ASSIGN_OR_RETURN(auto file, syntax::Parse("make 2>&1 | tee log"));
//   syntax::Walk(*file, [](const syntax::Node& n) { ...; return true; });
//
// The parser reads the Bash grammar: lists, pipelines, and-or lists, simple commands with
// assignments and redirections (here-documents and here-strings included), quoting, parameter,
// command, arithmetic and process substitutions, subshells, groups, if/while/until/for/select/
// case, functions, [[ ]], (( )), let, time, coproc and the declaration builtins. Brace expansion
// is not a parse-time construct in Bash; SplitBraces turns it into nodes on request.
//
// Input is taken to be hostile: parsing is linear in its length, constructs nest at most
// kMaxNestingDepth deep, and walking, printing and freeing a tree use no stack per level (a list
// of n commands joined by && is a chain n deep).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "absl/functional/function_ref.h"
#include "base/errors/errors.h"
#include "base/errors/result.h"
#include "shell/syntax/nodes.h"

namespace hov::shell::syntax {

// The dialects a caller may ask for. Every dialect is read with the Bash grammar, which is a
// superset of POSIX sh for the constructs this program builds or inspects.
enum class Dialect : uint8_t { kBash, kPosix, kMirBSDKorn, kBats, kZsh, kAuto };

// How deep constructs may nest (compound commands, substitutions, quoted strings, extended
// globs, groups in [[ ]]): the parser recurses once for each, so deeper input is refused with a
// syntax error instead of exhausting the stack.
inline constexpr int kMaxNestingDepth = 1000;

struct ParseOptions {
  bool keep_comments = false;
  Dialect dialect = Dialect::kBash;
  std::string name;  // source name shown in errors ("template.sh")
};

// A syntax error: "name:line:col: message" ("line:col: message" without a name).
class ParseError : public ErrorNode {
 public:
  ParseError(std::string name, int line, int col, std::string message)
      : name_(std::move(name)), line_(line), col_(col), message_(std::move(message)) {}
  std::string Message() const override;
  int line() const { return line_; }
  int col() const { return col_; }
  const std::string& message() const { return message_; }

 private:
  std::string name_;
  int line_, col_;
  std::string message_;
};

Result<std::unique_ptr<File>> Parse(std::string_view src, const ParseOptions& opts = {});

// Depth first, a node before its children, in source order. Returning false from `visit` skips
// that node's children.
void Walk(Node& node, absl::FunctionRef<bool(Node&)> visit);
void Walk(const Node& node, absl::FunctionRef<bool(const Node&)> visit);

// Prints a node back as shell text on a single line (lists joined with "; ", heredoc bodies
// left out).
std::string Print(const Node& node);

// Replaces unquoted brace expressions ({a,b}, {1..3}) in the word's literal parts by BraceExp
// parts, nested ones included. Returns whether the word changed.
bool SplitBraces(Word& word);

}  // namespace hov::shell::syntax
