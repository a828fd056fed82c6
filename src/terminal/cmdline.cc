#include "terminal/cmdline.h"

#include <unicode/uchar.h>

#include <algorithm>

#include "absl/strings/ascii.h"
#include "absl/strings/str_split.h"
#include "base/strfmt/strfmt.h"
#include "base/strings/strings.h"
#include "base/utf8/utf8.h"

namespace hov::terminal {

using syntax::NodeKind;

SimpleCommand SimpleCommand::Of(const syntax::CallExpr& call) {
  SimpleCommand c;
  for (auto& a : call.assigns) c.assigns.push_back(a.get());
  for (auto& w : call.args) c.args.push_back(w.get());
  return c;
}

Result<std::unique_ptr<syntax::File>> ParseShell(std::string_view line) {
  return syntax::Parse(line);
}

namespace {

const std::vector<std::pair<std::string_view, std::string_view>>& InterpreterTable() {
  static const auto* t = new std::vector<std::pair<std::string_view, std::string_view>>{
      {"python", "python3"}, {"perl", "perl"}, {"ruby", "ruby"}, {"lua", "lua"}, {"php", "php"}};
  return *t;
}

const std::vector<std::pair<std::string_view, TransparentWrapperSpec>>& WrapperTable() {
  static const auto* t = new std::vector<std::pair<std::string_view, TransparentWrapperSpec>>{
      {"nohup", TransparentWrapperSpec{}},
      {"nice", TransparentWrapperSpec{{"--adjustment"}, {}, "n", "", false, true}},
      {"env", TransparentWrapperSpec{{"--unset", "--chdir", "--argv0"},
                                     {"--ignore-environment", "--null", "--debug",
                                      "--block-signal", "--default-signal", "--ignore-signal",
                                      "--list-signal-handling"},
                                     "uCa",
                                     "i0v",
                                     true,
                                     false}},
  };
  return *t;
}

const TransparentWrapperSpec* FindWrapper(std::string_view name) {
  for (auto& [n, spec] : WrapperTable()) {
    if (n == name) return &spec;
  }
  return nullptr;
}

bool IsWrapper(const syntax::Word* w) {
  std::string name = CanonicalCommandName(w);
  return name == "timeout" || FindWrapper(name) != nullptr;
}

void AppendPrinted(std::string& out, const syntax::Node& n) { out += syntax::Print(n); }

}  // namespace

bool IsCodeRunningBuiltin(std::string_view s) {
  return s == "." || s == "builtin" || s == "command" || s == "eval" || s == "exec" ||
         s == "source";
}

std::string WordLiteral(const syntax::Word* word) {
  if (word == nullptr) return "";
  std::string out;
  for (auto& part : word->parts) {
    switch (part->kind) {
      case NodeKind::kLit: {
        const std::string& v = static_cast<const syntax::Lit&>(*part).value;
        for (size_t i = 0; i < v.size(); i++) {
          if (v[i] == '\\' && i + 1 < v.size()) {
            out.push_back(v[++i]);
          } else {
            out.push_back(v[i]);
          }
        }
        break;
      }
      case NodeKind::kSglQuoted:
        out += static_cast<const syntax::SglQuoted&>(*part).value;
        break;
      case NodeKind::kDblQuoted:
        for (auto& in : static_cast<const syntax::DblQuoted&>(*part).parts) {
          if (in->kind != NodeKind::kLit) {
            AppendPrinted(out, *in);
            continue;
          }
          const std::string& v = static_cast<const syntax::Lit&>(*in).value;
          for (size_t i = 0; i < v.size(); i++) {
            if (v[i] == '\\' && i + 1 < v.size()) {
              char n = v[i + 1];
              if (n == '$' || n == '`' || n == '"' || n == '\\' || n == '\n') {
                out.push_back(n);
              } else {
                out.push_back('\\');
                out.push_back(n);
              }
              i++;
            } else {
              out.push_back(v[i]);
            }
          }
        }
        break;
      default:
        AppendPrinted(out, *part);
    }
  }
  return std::string(strings::TrimSpace(out));
}

bool HasUnsafeRune(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      i++;
      continue;
    }
    auto d = utf8::DecodeRune(s.substr(i));
    i += d.size;
    char32_t r = d.rune;
    if (utf8::IsInvalid(d)) continue;
    if (r >= 0x80 && r <= 0x9F) return true;
    if (u_charType(static_cast<UChar32>(r)) == U_FORMAT_CHAR) return true;
    if (u_isUWhiteSpace(static_cast<UChar32>(r))) return true;
  }
  return false;
}

bool IsPlainCommandName(const syntax::Word* word) {
  if (word == nullptr || word->parts.size() != 1 || word->parts[0]->kind != NodeKind::kLit) {
    return false;
  }
  for (unsigned char c : static_cast<const syntax::Lit&>(*word->parts[0]).value) {
    if (c >= 0x80 || c == '\\' || c == '\'' || c == '"' || c == '`' || c == '$') return false;
  }
  return true;
}

std::string LastPathElement(std::string_view path) {
  std::string p(path);
  std::replace(p.begin(), p.end(), '\\', '/');
  if (p.empty()) return ".";
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  if (p == "/") return "/";
  size_t slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

bool IsDynamicLoaderName(std::string_view name) {
  return name == "ld.so" || name.starts_with("ld-linux") || name.starts_with("ld-musl") ||
         (name.starts_with("ld-") && name.find(".so") != std::string_view::npos);
}

std::string CanonicalCommandName(const syntax::Word* word) {
  std::string lit = WordLiteral(word);
  std::vector<absl::string_view> fields =
      absl::StrSplit(lit, absl::ByAnyChar(" \t\n\r\v\f"), absl::SkipEmpty());
  std::string first = fields.empty() ? lit : std::string(fields[0]);
  std::string name = LastPathElement(first);
  for (auto& [prefix, canonical] : InterpreterTable()) {
    if (name == prefix) return std::string(canonical);
    if (name.size() > prefix.size() && std::string_view(name).starts_with(prefix)) {
      char c = name[prefix.size()];
      if ((c >= '0' && c <= '9') || c == '.') return std::string(canonical);
    }
  }
  if (name == "nodejs") return "node";
  if (name == "mawk" || name == "nawk" || name == "gawk") return "awk";
  if (IsDynamicLoaderName(name)) return "ld.so";
  return name;
}

int TransparentWrapperSpec::OptionArity(std::string_view word, size_t index,
                                        size_t count) const {
  bool has_next = index + 1 < count;
  if (word.starts_with("--")) {
    std::string_view name = word.substr(0, word.find('='));
    // A prefix of --split-string makes env split its value into more words.
    if (name.size() >= 3 && std::string_view("--split-string").starts_with(name)) return -1;
    if (word.find('=') != std::string_view::npos) return 1;
    if (std::find(value_long_flags.begin(), value_long_flags.end(), name) != value_long_flags.end()) {
      return has_next ? 2 : -1;
    }
    if (std::find(zero_arg_long_flags.begin(), zero_arg_long_flags.end(), name) !=
        zero_arg_long_flags.end()) {
      return 1;
    }
    return -1;
  }
  std::string_view letters = word.substr(1);
  if (allow_numeric_short && !letters.empty() &&
      std::all_of(letters.begin(), letters.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return 1;
  }
  for (size_t i = 0; i < letters.size(); i++) {
    char c = letters[i];
    if (value_short_letters.find(c) != std::string_view::npos) {
      bool last = i + 1 == letters.size();
      if (!last) return 1;  // value attached, as in -n10
      return has_next ? 2 : -1;
    }
    if (zero_arg_short_letters.find(c) == std::string_view::npos) return -1;
  }
  return 1;
}

bool StripTimeoutPrefix(const WordList& words, WordList& rest) {
  size_t i = 1;
  bool found = false;
  while (i < words.size()) {
    std::string lit = WordLiteral(words[i]);
    if (lit == "--") {
      if (i + 1 < words.size()) {
        i += 2;
        found = true;
      } else {
        i++;
      }
      break;
    }
    if (!lit.starts_with("-")) {
      i++;
      found = true;
      break;
    }
    if (lit == "-s" || lit == "--signal" || lit == "-k" || lit == "--kill-after") {
      i += i + 1 < words.size() ? 2 : 1;
    } else {
      i++;
    }
  }
  if (!found || i >= words.size()) return false;
  rest.assign(words.begin() + static_cast<ptrdiff_t>(i), words.end());
  return true;
}

bool StripTransparentWrapperPrefix(const TransparentWrapperSpec& spec, const WordList& words,
                                   WordList& rest) {
  size_t i = 1;
  bool dashdash = false;
  while (i < words.size()) {
    std::string lit = WordLiteral(words[i]);
    if (!dashdash) {
      if (lit == "--") {
        dashdash = true;
        i++;
        continue;
      }
      if (lit.starts_with("-")) {
        int n = spec.OptionArity(lit, i, words.size());
        if (n < 0) return false;
        i += static_cast<size_t>(n);
        continue;
      }
    }
    if (spec.allow_assignments && lit.find('=') != std::string::npos) {
      i++;
      continue;
    }
    break;
  }
  if (i >= words.size() || WordLiteral(words[i]).find('=') != std::string::npos) return false;
  rest.assign(words.begin() + static_cast<ptrdiff_t>(i), words.end());
  return true;
}

bool StripWrapperPrefix(const WordList& words, WordList& rest) {
  std::string name = CanonicalCommandName(words[0]);
  if (name == "timeout") return StripTimeoutPrefix(words, rest);
  const TransparentWrapperSpec* spec = FindWrapper(name);
  if (spec == nullptr) return false;
  return StripTransparentWrapperPrefix(*spec, words, rest);
}

bool UnwrapCommandWrappers(const WordList& words, WordList& rest) {
  WordList cur = words;
  bool stripped = false;
  while (true) {
    if (cur.size() > 1 && IsWrapper(cur[0])) {
      WordList next;
      if (!StripWrapperPrefix(cur, next)) return false;
      cur = std::move(next);
      stripped = true;
      continue;
    }
    if (!stripped) return false;
    if (IsWrapper(cur[0]) && cur.size() == 1) return false;  // a lone wrapper word
    rest = std::move(cur);
    return true;
  }
}

std::pair<SimpleCommand, bool> EffectiveCommand(const SimpleCommand& cmd) {
  if (cmd.args.empty() || !IsWrapper(cmd.args[0])) return {cmd, true};
  WordList rest;
  if (!UnwrapCommandWrappers(cmd.args, rest) || rest.empty()) return {cmd, false};
  SimpleCommand out;
  out.args = std::move(rest);
  return {std::move(out), true};
}

bool IsCodeExecutingParamExp(const syntax::ParamExp& pe) {
  return pe.op == "@" || pe.index != nullptr || pe.slice || (pe.excl && pe.names == 0);
}

Error WalkSimpleCommands(std::string_view line, bool include_substitutions,
                         const SimpleCommandFunc& fn) {
  auto parsed = ParseShell(line);
  if (!parsed.ok()) return Errorf("failed to parse command line: %w", parsed.error());
  Error err;
  int counted = 0;
  syntax::Walk(static_cast<const syntax::Node&>(*parsed.value()), [&](const syntax::Node& n) {
    if (err) return false;
    if (!include_substitutions &&
        (n.kind == NodeKind::kCmdSubst || n.kind == NodeKind::kProcSubst)) {
      return false;
    }
    if (n.kind != NodeKind::kStmt) return true;
    const auto& stmt = static_cast<const syntax::Stmt&>(n);
    if (!stmt.cmd || stmt.cmd->kind != NodeKind::kCallExpr) return true;
    SimpleCommand call = SimpleCommand::Of(static_cast<const syntax::CallExpr&>(*stmt.cmd));
    if (call.args.empty()) return true;
    SimpleCommand eff = EffectiveCommand(call).first;
    if (!IsPlainCommandName(eff.args[0])) {
      err = Errorf(
          "process binary name must be a plain ASCII literal without quotes, escapes, or "
          "expansions: %q",
          WordLiteral(eff.args[0]));
      return false;
    }
    std::string first = WordLiteral(eff.args[0]);
    if (first == "[" || first == "test" || first == "true" || first == "false") return true;
    counted++;
    err = fn(stmt, eff);
    return !err;
  });
  if (err) return err;
  if (counted == 0) return New("no commands found");
  return Error();
}

Result<std::string> PrintRedirect(const syntax::Redirect& r) {
  std::string out;
  if (r.n) out += r.n->value;
  out += r.op;
  if (r.word) out += syntax::Print(*r.word);
  return out;
}

Result<std::vector<std::vector<std::string>>> ExtractSimpleCommands(std::string_view line,
                                                                   bool include_substitutions) {
  std::vector<std::vector<std::string>> out;
  Error err = WalkSimpleCommands(
      line, include_substitutions, [&](const syntax::Stmt& stmt, const SimpleCommand& cmd) {
        std::vector<std::string> words;
        for (const syntax::Word* w : cmd.args) {
          std::string lit = WordLiteral(w);
          if (!lit.empty()) words.push_back(std::move(lit));
        }
        for (auto& r : stmt.redirs) {
          auto printed = PrintRedirect(*r);
          if (!printed.ok()) return printed.error();
          words.push_back(std::move(printed).value());
        }
        if (!words.empty()) out.push_back(std::move(words));
        return Error();
      });
  if (err) return err;
  return out;
}

Result<std::vector<std::string>> ExtractSimpleCommandStrings(std::string_view line) {
  std::vector<std::string> out;
  Error err = WalkSimpleCommands(line, true, [&](const syntax::Stmt& stmt, const SimpleCommand&) {
    std::string text = stmt.cmd ? syntax::Print(*stmt.cmd) : "";
    for (auto& r : stmt.redirs) {
      if (!text.empty()) text += " ";
      text += syntax::Print(*r);
    }
    std::string_view t = strings::TrimSpace(text);
    if (!t.empty()) out.emplace_back(t);
    return Error();
  });
  if (err) return err;
  return out;
}

std::vector<std::string> ExtractAllWordsClean(std::string_view line) {
  std::vector<std::string> out;
  auto parsed = ParseShell(line);
  if (!parsed.ok()) {
    for (auto f : absl::StrSplit(absl::string_view(line.data(), line.size()),
                                 absl::ByAnyChar(" \t\n\r\v\f"), absl::SkipEmpty())) {
      out.emplace_back(f);
    }
    return out;
  }
  syntax::Walk(static_cast<const syntax::Node&>(*parsed.value()), [&](const syntax::Node& n) {
    if (n.kind == NodeKind::kWord) {
      std::string lit = WordLiteral(static_cast<const syntax::Word*>(&n));
      if (!lit.empty()) out.push_back(std::move(lit));
    }
    return true;
  });
  return out;
}

std::vector<std::string> ExtractRedirectionFiles(
    std::string_view line, const std::function<bool(std::string_view)>& operator_filter,
    std::string_view duplication_operator) {
  std::vector<std::string> out;
  auto parsed = ParseShell(line);
  if (!parsed.ok()) return out;
  syntax::Walk(static_cast<const syntax::Node&>(*parsed.value()), [&](const syntax::Node& n) {
    if (n.kind != NodeKind::kRedirect) return true;
    const auto& r = static_cast<const syntax::Redirect&>(n);
    if (!operator_filter(r.op) || !r.word) return true;
    std::string lit = WordLiteral(r.word.get());
    if (lit.empty() || lit[0] == '&' || lit == "-") return true;
    if (r.op == duplication_operator && (lit == "0" || lit == "1" || lit == "2")) return true;
    out.push_back(std::move(lit));
    return true;
  });
  return out;
}

std::vector<std::string> ExtractRedirectionFiles(std::string_view line) {
  return ExtractRedirectionFiles(
      line,
      [](std::string_view op) {
        return op == ">" || op == ">>" || op == "&>" || op == "&>>" || op == ">|" ||
               op == "<>" || op == ">&";
      },
      ">&");
}

std::vector<std::string> ExtractInputRedirectionFiles(std::string_view line) {
  return ExtractRedirectionFiles(
      line, [](std::string_view op) { return op == "<" || op == "<&" || op == "<>"; }, "<&");
}

std::pair<std::string, bool> LiteralExecutable(std::string_view line,
                                                std::string_view shell_path) {
  std::string shell = absl::AsciiStrToLower(LastPathElement(shell_path));
  if (shell.ends_with(".exe")) shell.resize(shell.size() - 4);
  if (shell == "cmd" || shell == "pwsh" || shell == "powershell") return {"", false};
  if (HasUnsafeRune(line)) return {"", false};
  auto parsed = ParseShell(line);
  if (!parsed.ok() || parsed.value()->stmts.size() != 1) return {"", false};
  const syntax::Stmt& stmt = *parsed.value()->stmts[0];
  if (stmt.negated || stmt.background || stmt.coprocess || !stmt.redirs.empty()) {
    return {"", false};
  }
  if (!stmt.cmd || stmt.cmd->kind != NodeKind::kCallExpr) return {"", false};
  const auto& call = static_cast<const syntax::CallExpr&>(*stmt.cmd);
  if (!call.assigns.empty() || call.args.empty() || !IsPlainCommandName(call.args[0].get())) {
    return {"", false};
  }
  bool unsafe = false;
  syntax::Walk(static_cast<const syntax::Node&>(stmt), [&](const syntax::Node& n) {
    if (n.kind == NodeKind::kCmdSubst || n.kind == NodeKind::kProcSubst ||
        n.kind == NodeKind::kArithmExp ||
        (n.kind == NodeKind::kParamExp &&
         IsCodeExecutingParamExp(static_cast<const syntax::ParamExp&>(n)))) {
      unsafe = true;
    }
    return !unsafe;
  });
  if (unsafe) return {"", false};
  std::string first = WordLiteral(call.args[0].get());
  if (first.find_first_of("*?[]{}~") != std::string::npos || IsCodeRunningBuiltin(first)) {
    return {"", false};
  }
  return {first, true};
}

std::string GetDefaultShellName() {
#if defined(__APPLE__)
  return "zsh";
#else
  // This program is built for Linux and macOS only; Windows' pwsh lookup has no place here.
  return "bash";
#endif
}

}  // namespace hov::terminal
