// Looking inside shell command lines before they run: which simple commands a line runs, the
// text a word passes to a program, the canonical name of a command word, the peeling of
// wrappers that only run another command (timeout, nohup, nice, env), and the files that
// redirections write or read. Everything here is a pure function of its arguments; nothing is
// executed.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/errors/errors.h"
#include "base/errors/result.h"
#include "shell/syntax/syntax.h"

namespace hov::terminal {

namespace syntax = shell::syntax;

// The words of a simple command, borrowed from a parsed tree.
struct SimpleCommand {
  std::vector<const syntax::Assign*> assigns;
  std::vector<const syntax::Word*> args;

  static SimpleCommand Of(const syntax::CallExpr& call);
};

// Parses a command line in the Bash dialect, comments dropped.
Result<std::unique_ptr<syntax::File>> ParseShell(std::string_view line);

// The text of a word with quoting removed (expansions stay in their source form), trimmed.
std::string WordLiteral(const syntax::Word* word);

// A C1 control, a Unicode format character or Unicode white space at or above U+0080.
bool HasUnsafeRune(std::string_view s);

// One literal part of ASCII text without quotes, escapes or '$'.
bool IsPlainCommandName(const syntax::Word* word);

std::string CanonicalCommandName(const syntax::Word* word);
bool IsDynamicLoaderName(std::string_view name);
// The last element of a path ("" -> ".", "///" -> "/"); backslashes count as slashes.
std::string LastPathElement(std::string_view path);

struct TransparentWrapperSpec {
  std::vector<std::string_view> value_long_flags;
  std::vector<std::string_view> zero_arg_long_flags;
  std::string_view value_short_letters;
  std::string_view zero_arg_short_letters;
  bool allow_assignments = false;
  bool allow_numeric_short = false;

  // Number of words the option at `index` takes (1 or 2), or -1 when it cannot be sized.
  int OptionArity(std::string_view word, size_t index, size_t count) const;
};

using WordList = std::vector<const syntax::Word*>;

bool StripTimeoutPrefix(const WordList& words, WordList& rest);
bool StripTransparentWrapperPrefix(const TransparentWrapperSpec& spec, const WordList& words,
                                   WordList& rest);
bool StripWrapperPrefix(const WordList& words, WordList& rest);
bool UnwrapCommandWrappers(const WordList& words, WordList& rest);
// The command a wrapper runs; on failure the command itself and false.
std::pair<SimpleCommand, bool> EffectiveCommand(const SimpleCommand& cmd);

using SimpleCommandFunc = std::function<Error(const syntax::Stmt&, const SimpleCommand&)>;
Error WalkSimpleCommands(std::string_view line, bool include_substitutions,
                         const SimpleCommandFunc& fn);
Result<std::vector<std::vector<std::string>>> ExtractSimpleCommands(std::string_view line,
                                                                   bool include_substitutions);
Result<std::vector<std::string>> ExtractSimpleCommandStrings(std::string_view line);
Result<std::string> PrintRedirect(const syntax::Redirect& r);
std::vector<std::string> ExtractAllWordsClean(std::string_view line);
std::vector<std::string> ExtractRedirectionFiles(
    std::string_view line, const std::function<bool(std::string_view)>& operator_filter,
    std::string_view duplication_operator);
std::vector<std::string> ExtractRedirectionFiles(std::string_view line);
std::vector<std::string> ExtractInputRedirectionFiles(std::string_view line);
// The executable a plain one-command line runs; false when it cannot be told for sure.
std::pair<std::string, bool> LiteralExecutable(std::string_view line, std::string_view shell_path);
std::string GetDefaultShellName();

// ".", "builtin", "command", "eval", "exec" and "source": builtins that run other code.
bool IsCodeRunningBuiltin(std::string_view s);

// ${x@Q}, ${a[i]}, ${x:1:2} and ${!x} (but not ${!prefix*}) can run code.
bool IsCodeExecutingParamExp(const syntax::ParamExp& pe);

}  // namespace hov::terminal
