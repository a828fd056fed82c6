// Whether a command line may be granted by a command-prefix pattern or only by its exact text.
// The decision is an allow-list over the syntax tree: anything that could run code, reach the
// network or change which program runs in a way a prefix pattern does not show forces the exact
// text. Any doubt (an unsafe character, a parse error, an unpeelable wrapper) forces it too.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "terminal/cmdline.h"

namespace hov::terminal {

bool RequiresExactMatch(std::string_view line, std::string_view shell_name);
std::vector<std::string> SplitCommandStringToParts(std::string_view line);
bool IsExecutionHijackingFlag(std::string_view name, std::string_view arg);

// The pieces of the decision, offered for callers and tests.
bool CallExprRequiresExactMatch(const syntax::CallExpr& call);
bool ArgCouldInjectFlag(std::string_view name, const syntax::Word* word, bool strict);
bool WordStartsWithNonFlagLiteral(const syntax::Word& word);
bool HasGlobOrBraceOrVarExpansion(const syntax::Word& word, bool expansions);
bool HasDollarQuoting(const syntax::Word& word);
bool HeredocExecutesCode(const syntax::Word& body);
bool DeclClauseForcesExact(const syntax::DeclClause& decl);
bool GitHgTouchesConfigOrRemote(const WordList& args);
bool IsCodeExecutingGitConfigKey(std::string_view text);
bool IsTarOptionCluster(std::string_view arg);

}  // namespace hov::terminal
