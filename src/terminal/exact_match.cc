#include "terminal/exact_match.h"

#include <algorithm>
#include <cstring>

#include "absl/strings/ascii.h"
#include "base/strings/strings.h"

namespace hov::terminal {

using syntax::NodeKind;

namespace {

bool In(std::string_view s, std::initializer_list<std::string_view> set) {
  return std::find(set.begin(), set.end(), s) != set.end();
}

bool IsFlagSensitive(std::string_view name) {
  return In(name,
            {"git", "hg", "make", "tar", "zip", "zelko", "mosset", "find", "less", "more", "man"});
}

bool IsRemoteSubcommand(std::string_view s) {
  return In(s, {"clone", "fetch", "push", "pull", "ls-remote", "remote", "submodule", "fetch-pack",
                "send-pack", "archive", "request-pull", "incoming", "outgoing", "paths", "identify",
                "config"});
}

bool HasGlobChar(std::string_view s) { return s.find_first_of("*?[{") != std::string_view::npos; }

// Whether any node below (and including) `n` satisfies `pred`.
template <class Pred>
bool Contains(const syntax::Node& n, Pred pred) {
  bool found = false;
  syntax::Walk(n, [&](const syntax::Node& c) {
    if (found) return false;
    if (pred(c)) found = true;
    return !found;
  });
  return found;
}

bool OnlyLitOrParam(const std::vector<syntax::Ptr<syntax::Node>>& parts) {
  for (auto& p : parts) {
    if (p->kind != NodeKind::kLit && p->kind != NodeKind::kParamExp) return false;
  }
  return true;
}

bool RedirectForces(const syntax::Redirect& r, bool& enter) {
  enter = true;
  if (r.word && (HasGlobOrBraceOrVarExpansion(*r.word, true) || HasDollarQuoting(*r.word))) {
    return true;
  }
  if (r.hdoc) {
    enter = false;
    return HeredocExecutesCode(*r.hdoc);
  }
  if (!In(r.op, {">", ">>", "&>", ">&", "&>>", "<&", "<", ">|", "<>", "<<<"})) return true;
  std::string target = WordLiteral(r.word.get());
  if (target.starts_with("/dev/tcp/") || target.starts_with("/dev/udp/")) return true;
  if (r.op == ">&" || r.op == "<&") {
    // "3-" moves descriptor 3 rather than copying it; it is descriptor 3 all the same.
    std::string_view fd = target;
    if (fd.size() > 1 && fd.back() == '-') fd.remove_suffix(1);
    bool digits = !fd.empty() &&
                  std::all_of(fd.begin(), fd.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (digits && fd != "0" && fd != "1" && fd != "2") return true;
  }
  if (r.n && r.n->value != "0" && r.n->value != "1" && r.n->value != "2") return true;
  return false;
}

// The node rules; sets `enter` to whether the walk goes into the children.
bool NodeForces(syntax::Node& n, bool& enter) {
  enter = true;
  switch (n.kind) {
    case NodeKind::kFile:
    case NodeKind::kStmt:
    case NodeKind::kComment:
    case NodeKind::kBinaryCmd:
    case NodeKind::kSubshell:
    case NodeKind::kBlock:
    case NodeKind::kIfClause:
    case NodeKind::kWhileClause:
    case NodeKind::kForClause:
    case NodeKind::kWordIter:
    case NodeKind::kCaseClause:
    case NodeKind::kCaseItem:
    case NodeKind::kTimeClause:
    case NodeKind::kTestClause:
    case NodeKind::kParenTest:
    case NodeKind::kArrayExpr:
    case NodeKind::kLit:
    case NodeKind::kSglQuoted:
      return false;
    case NodeKind::kWord: {
      auto& w = static_cast<syntax::Word&>(n);
      // Brace splitting rewrites only this call's private tree.
      syntax::SplitBraces(w);
      for (auto& p : w.parts) {
        switch (p->kind) {
          case NodeKind::kBraceExp:
            return true;
          case NodeKind::kLit:
          case NodeKind::kSglQuoted:
          case NodeKind::kParamExp:
            break;
          case NodeKind::kDblQuoted:
            if (!OnlyLitOrParam(static_cast<syntax::DblQuoted&>(*p).parts)) return true;
            break;
          default:
            return true;
        }
      }
      return false;
    }
    case NodeKind::kDblQuoted:
      return !OnlyLitOrParam(static_cast<syntax::DblQuoted&>(n).parts);
    case NodeKind::kParamExp:
      return IsCodeExecutingParamExp(static_cast<syntax::ParamExp&>(n));
    case NodeKind::kAssign:
      return static_cast<syntax::Assign&>(n).index != nullptr;
    case NodeKind::kArrayElem:
      return static_cast<syntax::ArrayElem&>(n).index != nullptr;
    case NodeKind::kUnaryTest: {
      auto& op = static_cast<syntax::UnaryTest&>(n).op;
      return op == "-v" || op == "-R";
    }
    case NodeKind::kBinaryTest:
      return In(static_cast<syntax::BinaryTest&>(n).op, {"-eq", "-ne", "-le", "-ge", "-lt", "-gt"});
    case NodeKind::kDeclClause:
      return DeclClauseForcesExact(static_cast<syntax::DeclClause&>(n));
    case NodeKind::kCallExpr:
      return CallExprRequiresExactMatch(static_cast<syntax::CallExpr&>(n));
    case NodeKind::kRedirect:
      return RedirectForces(static_cast<syntax::Redirect&>(n), enter);
    default:
      // Substitutions, arithmetic, let, functions, coprocesses, extended globs, brace
      // expansions, C-style loop headers: anything not known to be harmless.
      return true;
  }
}

}  // namespace

bool HasGlobOrBraceOrVarExpansion(const syntax::Word& word, bool expansions) {
  for (auto& p : word.parts) {
    if (p->kind == NodeKind::kLit && HasGlobChar(static_cast<const syntax::Lit&>(*p).value)) {
      return true;
    }
  }
  if (!expansions) return false;
  return Contains(word, [](const syntax::Node& n) {
    return n.kind == NodeKind::kCmdSubst || n.kind == NodeKind::kParamExp ||
           n.kind == NodeKind::kArithmExp;
  });
}

bool HasDollarQuoting(const syntax::Word& word) {
  for (auto& p : word.parts) {
    if (p->kind == NodeKind::kSglQuoted && static_cast<const syntax::SglQuoted&>(*p).dollar) {
      return true;
    }
    if (p->kind == NodeKind::kDblQuoted && static_cast<const syntax::DblQuoted&>(*p).dollar) {
      return true;
    }
  }
  return false;
}

bool HeredocExecutesCode(const syntax::Word& body) {
  return Contains(body, [](const syntax::Node& n) {
    return n.kind == NodeKind::kCmdSubst || n.kind == NodeKind::kProcSubst ||
           n.kind == NodeKind::kArithmExp ||
           (n.kind == NodeKind::kParamExp &&
            IsCodeExecutingParamExp(static_cast<const syntax::ParamExp&>(n)));
  });
}

bool DeclClauseForcesExact(const syntax::DeclClause& decl) {
  if (decl.variant == "nameref") return true;
  for (auto& a : decl.args) {
    if (a->index) return true;
    if (a->name) continue;
    const syntax::Word* v = a->value.get();
    if (v == nullptr) continue;
    if (v->parts.size() != 1 || v->parts[0]->kind != NodeKind::kLit) return true;
    const std::string& lit = static_cast<const syntax::Lit&>(*v->parts[0]).value;
    if (lit.starts_with("-") && lit.find_first_of("in") != std::string::npos) return true;
  }
  return false;
}

bool WordStartsWithNonFlagLiteral(const syntax::Word& word) {
  if (word.parts.empty()) return false;
  const syntax::Node* first = word.parts[0].get();
  if (first->kind == NodeKind::kDblQuoted) {
    auto& dq = static_cast<const syntax::DblQuoted&>(*first);
    if (dq.parts.empty()) return false;
    first = dq.parts[0].get();
  }
  if (first->kind != NodeKind::kLit) return false;
  const std::string& v = static_cast<const syntax::Lit&>(*first).value;
  return !v.empty() && v[0] != '-' && v[0] != '+';
}

bool ArgCouldInjectFlag(std::string_view, const syntax::Word* word, bool strict) {
  if (word == nullptr) return false;
  if (Contains(*word, [](const syntax::Node& n) {
        return n.kind == NodeKind::kCmdSubst || n.kind == NodeKind::kArithmExp;
      })) {
    return true;
  }
  if (Contains(*word, [](const syntax::Node& n) { return n.kind == NodeKind::kParamExp; })) {
    if (strict) return true;
    for (auto& p : word->parts) {
      if (p->kind == NodeKind::kParamExp) return true;
    }
    if (!WordStartsWithNonFlagLiteral(*word)) return true;
  }
  if (HasDollarQuoting(*word)) return true;
  for (auto& p : word->parts) {
    if (p->kind != NodeKind::kLit) continue;
    std::string_view v = static_cast<const syntax::Lit&>(*p).value;
    size_t sep = v.find_first_of("=:");
    if (HasGlobChar(v.substr(0, sep))) return true;
    if (sep != std::string_view::npos) break;
  }
  return false;
}

bool IsTarOptionCluster(std::string_view arg) {
  if (arg.starts_with("-")) arg.remove_prefix(1);
  if (arg.empty()) return false;
  for (char c : arg) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  }
  return arg.find_first_of("Acdrtux") != std::string_view::npos;
}

bool IsCodeExecutingGitConfigKey(std::string_view t) {
  static constexpr std::string_view kPrefixes[] = {"core.pager=",
                                                   "core.sshcommand=",
                                                   "core.fsmonitor=",
                                                   "core.hookspath=",
                                                   "core.editor=",
                                                   "core.askpass=",
                                                   "diff.external=",
                                                   "interactive.difffilter=",
                                                   "protocol.ext.allow=",
                                                   "credential.helper=",
                                                   "sequence.editor=",
                                                   "gpg.program=",
                                                   "uploadpack.packobjectshook="};
  for (auto p : kPrefixes) {
    if (t.starts_with(p)) return true;
  }
  auto has = [&](std::string_view s) { return t.find(s) != std::string_view::npos; };
  if (t.starts_with("filter.") && (has(".clean=") || has(".smudge=") || has(".process="))) {
    return true;
  }
  if ((t.starts_with("difftool.") || t.starts_with("mergetool.")) && has(".cmd=")) return true;
  if (t.starts_with("gpg.") && has(".program=")) return true;
  if (t.starts_with("alias.") && has("=")) return true;
  size_t eq = t.find('=');
  if (eq != std::string_view::npos && t.substr(eq + 1).starts_with("!") &&
      t.substr(0, eq).find('.') != std::string_view::npos) {
    return true;
  }
  return false;
}

bool IsExecutionHijackingFlag(std::string_view name, std::string_view arg) {
  if (!IsFlagSensitive(name)) return false;
  if (name == "git" || name == "hg") {
    std::string l = strings::ToLowerASCII(arg);
    for (std::string_view p :
         {"--exec-path", "--tree-filter", "--exec", "--extcmd", "--upload-pack", "--receive-pack",
          "--to-cmd", "--open-files-in-pager", "--config-env", "ext::"}) {
      if (l.starts_with(p)) return true;
    }
    if (l == "filter-branch") return true;
    std::string compact;
    for (char c : l) {
      if (c != ' ') compact.push_back(c);
    }
    for (std::string_view p : {"--config-env=", "--config=", "-c", "-o"}) {
      if (std::string_view(compact).starts_with(p)) {
        compact.erase(0, p.size());
        break;
      }
    }
    return IsCodeExecutingGitConfigKey(compact);
  }
  if (name == "tar" || name == "zip") {
    if (arg == "-I") return true;
    for (std::string_view p : {"-TT", "--checkpoint-action", "--to-command", "--unzip-command",
                               "--use-compress-program", "--rmt-command"}) {
      if (arg.starts_with(p)) return true;
    }
    if (name == "tar") {
      if (IsTarOptionCluster(arg) && arg.find_first_of("IF") != std::string_view::npos) {
        return true;
      }
      if (arg == "-F" || arg.starts_with("--info-script") ||
          arg.starts_with("--new-volume-script")) {
        return true;
      }
    }
    return false;
  }
  if (name == "find") {
    return In(arg, {"-exec", "-execdir", "-ok", "-okdir", "-delete", "-fls", "-fprint", "-fprint0",
                    "-fprintf"});
  }
  if (name == "make") return arg.starts_with("--eval");
  if (name == "less" || name == "more" || name == "man") {
    // man's -H and --html take the browser to run attached, as in -Hfirefox or --html=sh.
    return arg.starts_with("+") || arg.starts_with("-P") || arg.starts_with("--pager=") ||
           arg == "--pager" || arg.starts_with("-H") || arg == "--html" ||
           arg.starts_with("--html=");
  }
  if (name == "zelko" || name == "mosset") return arg.starts_with("--run_under");
  return false;
}

bool GitHgTouchesConfigOrRemote(const WordList& args) {
  for (size_t i = 1; i < args.size(); i++) {
    if (IsRemoteSubcommand(WordLiteral(args[i]))) return true;
  }
  return false;
}

bool CallExprRequiresExactMatch(const syntax::CallExpr& call) {
  if (call.args.empty()) return false;
  auto [eff, ok] = EffectiveCommand(SimpleCommand::Of(call));
  if (!ok) return true;
  const WordList& words = eff.args;
  if (!IsPlainCommandName(words[0])) return true;
  std::string first = WordLiteral(words[0]);
  if (first != "[") {
    for (auto& p : words[0]->parts) {
      if (p->kind == NodeKind::kLit && HasGlobChar(static_cast<const syntax::Lit&>(*p).value)) {
        return true;
      }
    }
  }
  // "command git -c core.pager=sh log" and "eval ..." run code that the command word does not
  // show, so no prefix pattern may cover them.
  if (IsCodeRunningBuiltin(first)) return true;
  std::string name = CanonicalCommandName(words[0]);
  if (!IsFlagSensitive(name)) return false;
  bool touches = (name == "git" || name == "hg") && GitHgTouchesConfigOrRemote(words);
  std::string prev;
  for (size_t i = 1; i < words.size(); i++) {
    std::string lit = WordLiteral(words[i]);
    bool strict = false;
    if (name == "git") {
      strict = prev == "-c" || prev == "--config-env" || touches || lit.starts_with("ext:");
    } else if (name == "hg") {
      strict = prev == "--config" || touches || lit.starts_with("ext:");
    } else if (name == "tar") {
      strict = i == 1;
    }
    if (IsExecutionHijackingFlag(name, lit)) return true;
    if (ArgCouldInjectFlag(name, words[i], strict)) return true;
    prev = std::move(lit);
  }
  return false;
}

bool RequiresExactMatch(std::string_view line, std::string_view shell_name) {
  std::string shell = strings::ToLowerASCII(shell_name);
  if (shell == "powershell" || shell == "pwsh") return true;
  if (line.find('\0') != std::string_view::npos) return true;
  if (HasUnsafeRune(line)) return true;
  auto parsed = ParseShell(line);
  if (!parsed.ok()) return true;
  bool forced = false;
  syntax::Walk(static_cast<syntax::Node&>(*parsed.value()), [&](syntax::Node& n) {
    if (forced) return false;
    bool enter = true;
    if (NodeForces(n, enter)) forced = true;
    return !forced && enter;
  });
  return forced;
}

std::vector<std::string> SplitCommandStringToParts(std::string_view line) {
  if (!RequiresExactMatch(line, "")) {
    auto cmds = ExtractSimpleCommands(line, true);
    if (cmds.ok() && cmds.value().size() == 1) return std::move(cmds).value()[0];
  }
  return ExtractAllWordsClean(line);
}

}  // namespace hov::terminal
