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

bool RequiresExactMatch(std::string_view line, std::string_view shellName);
std::vector<std::string> SplitCommandStringToParts(std::string_view line);
bool IsExecutionHijackingFlag(std::string_view name, std::string_view arg);

// The pieces of the decision, offered for callers and tests.
bool callExprRequiresExactMatch(const syntax::CallExpr& call);
bool argCouldInjectFlag(std::string_view name, const syntax::Word* word, bool strict);
bool wordStartsWithNonFlagLiteral(const syntax::Word& word);
bool hasGlobOrBraceOrVarExpansion(const syntax::Word& word, bool expansions);
bool hasDollarQuoting(const syntax::Word& word);
bool heredocExecutesCode(const syntax::Word& body);
bool declClauseForcesExact(const syntax::DeclClause& decl);
bool gitHgTouchesConfigOrRemote(const WordList& args);
bool isCodeExecutingGitConfigKey(std::string_view text);
bool isTarOptionCluster(std::string_view arg);

}  // namespace hov::terminal
