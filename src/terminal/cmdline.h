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
Result<std::unique_ptr<syntax::File>> parseShell(std::string_view line);

// The text of a word with quoting removed (expansions stay in their source form), trimmed.
std::string wordLiteral(const syntax::Word* word);

// A C1 control, a Unicode format character or Unicode white space at or above U+0080.
bool hasUnsafeRune(std::string_view s);

// One literal part of ASCII text without quotes, escapes or '$'.
bool isPlainCommandName(const syntax::Word* word);

std::string canonicalCommandName(const syntax::Word* word);
bool IsDynamicLoaderName(std::string_view name);
// The last element of a path ("" -> ".", "///" -> "/"); backslashes count as slashes.
std::string LastPathElement(std::string_view path);

struct transparentWrapperSpec {
  std::vector<std::string_view> valueLongFlags;
  std::vector<std::string_view> zeroArgLongFlags;
  std::string_view valueShortLetters;
  std::string_view zeroArgShortLetters;
  bool allowAssignments = false;
  bool allowNumericShort = false;

  // Number of words the option at `index` takes (1 or 2), or -1 when it cannot be sized.
  int optionArity(std::string_view word, size_t index, size_t count) const;
};

using WordList = std::vector<const syntax::Word*>;

bool stripTimeoutPrefix(const WordList& words, WordList& rest);
bool stripTransparentWrapperPrefix(const transparentWrapperSpec& spec, const WordList& words,
                                   WordList& rest);
bool stripWrapperPrefix(const WordList& words, WordList& rest);
bool unwrapCommandWrappers(const WordList& words, WordList& rest);
// The command a wrapper runs; on failure the command itself and false.
std::pair<SimpleCommand, bool> effectiveCommand(const SimpleCommand& cmd);

using SimpleCommandFunc = std::function<Error(const syntax::Stmt&, const SimpleCommand&)>;
Error walkSimpleCommands(std::string_view line, bool includeSubstitutions,
                         const SimpleCommandFunc& fn);
Result<std::vector<std::vector<std::string>>> extractSimpleCommands(std::string_view line,
                                                                   bool includeSubstitutions);
Result<std::vector<std::string>> ExtractSimpleCommandStrings(std::string_view line);
Result<std::string> PrintRedirect(const syntax::Redirect& r);
std::vector<std::string> ExtractAllWordsClean(std::string_view line);
std::vector<std::string> extractRedirectionFiles(
    std::string_view line, const std::function<bool(std::string_view)>& operatorFilter,
    std::string_view duplicationOperator);
std::vector<std::string> ExtractRedirectionFiles(std::string_view line);
std::vector<std::string> ExtractInputRedirectionFiles(std::string_view line);
// The executable a plain one-command line runs; false when it cannot be told for sure.
std::pair<std::string, bool> LiteralExecutable(std::string_view line, std::string_view shellPath);
std::string GetDefaultShellName();

// ".", "builtin", "command", "eval", "exec" and "source": builtins that run other code.
bool IsCodeRunningBuiltin(std::string_view s);

// ${x@Q}, ${a[i]}, ${x:1:2} and ${!x} (but not ${!prefix*}) can run code.
bool isCodeExecutingParamExp(const syntax::ParamExp& pe);

}  // namespace hov::terminal
