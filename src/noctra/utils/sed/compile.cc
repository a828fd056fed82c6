#include "noctra/utils/sed/compile.h"

#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>

#include "absl/container/flat_hash_map.h"
#include "base/strings/strings.h"
#include "base/utf8/utf8.h"
#include "re2/re2.h"

namespace hov::sed {

Command::~Command() {
  // Each group chains its commands through Next; destroying the chain one link at a time keeps
  // the destructor's depth independent of the group's length.
  std::unique_ptr<Command> next = std::move(Next);
  while (next) next = std::move(next->Next);
}

namespace {

// A script line must fit, with its newline, in 64 KiB.
constexpr size_t kMaxScriptLine = 64 * 1024 - 1;
// Groups are compiled recursively; a script of nothing but braces must not exhaust the stack.
constexpr int kMaxGroupDepth = 256;

enum class ArgForm {
  kGroup,
  kEndGroup,
  kText,
  kBranch,
  kNone,
  kReadFile,
  kWriteFile,
  kSubst,
  kTranslate,
  kNegation,
  kLabel,
  kComment,
};

struct CommandSyntax {
  int max_addr;
  ArgForm form;
};

std::optional<CommandSyntax> LookupCommand(char c) {
  switch (c) {
    case '{': return CommandSyntax{2, ArgForm::kGroup};
    case '}': return CommandSyntax{0, ArgForm::kEndGroup};
    case 'a':
    case 'i': return CommandSyntax{1, ArgForm::kText};
    case 'c': return CommandSyntax{2, ArgForm::kText};
    case 'b':
    case 't': return CommandSyntax{2, ArgForm::kBranch};
    case 'd': case 'D': case 'g': case 'G': case 'h': case 'H':
    case 'l': case 'n': case 'N': case 'p': case 'P': case 'x':
      return CommandSyntax{2, ArgForm::kNone};
    case 'q':
    case '=': return CommandSyntax{1, ArgForm::kNone};
    case 'r': return CommandSyntax{1, ArgForm::kReadFile};
    case 'w': return CommandSyntax{2, ArgForm::kWriteFile};
    case 's': return CommandSyntax{2, ArgForm::kSubst};
    case 'y': return CommandSyntax{2, ArgForm::kTranslate};
    case '!': return CommandSyntax{2, ArgForm::kNegation};
    case ':': return CommandSyntax{0, ArgForm::kLabel};
    case '#': return CommandSyntax{0, ArgForm::kComment};
    default: return std::nullopt;
  }
}

std::string_view SkipBlanks(std::string_view s) {
  while (!s.empty()) {
    const auto b = static_cast<unsigned char>(s[0]);
    if (b < 0x80) {
      if (!strings::IsSpace(b)) break;
      s.remove_prefix(1);
      continue;
    }
    const utf8::Decoded d = utf8::DecodeRune(s);
    if (utf8::IsInvalid(d) || !strings::IsSpace(d.rune)) break;
    s.remove_prefix(d.size);
  }
  return s;
}

// Space, tab and newline only: the characters trimmed from the end of labels and file names.
std::string_view TrimTrailingSTN(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// parseHex: one or two hexadecimal digits at the start of s. Returns the byte and the number of
// digits used (0 when s does not start with a hexadecimal digit).
std::pair<unsigned char, size_t> ParseHex(std::string_view s) {
  if (s.empty() || HexValue(s[0]) < 0) return {0, 0};
  int v = HexValue(s[0]);
  if (s.size() > 1 && HexValue(s[1]) >= 0) return {static_cast<unsigned char>(v * 16 + HexValue(s[1])), 2};
  return {static_cast<unsigned char>(v), 1};
}

// The character escapes every delimited text shares: \n, \r, \t and \xHH. `text` is
// what follows the escaped character; *used grows by the hexadecimal digits taken. False for any
// other character, which the caller handles.
bool AppendCharacterEscape(char e, std::string_view text, size_t* used, std::string* out) {
  switch (e) {
    case 'n': out->push_back('\n'); return true;
    case 'r': out->push_back('\r'); return true;
    case 't': out->push_back('\t'); return true;
    case 'x': {
      const auto [byte, digits] = ParseHex(text);
      if (digits == 0) {
        out->append("\\x");
      } else {
        out->push_back(static_cast<char>(byte));
        *used += digits;
      }
      return true;
    }
    default:
      return false;
  }
}

// parseNumber: the longest run of ASCII digits, saturating at the largest 64-bit value.
uint64_t ParseNumber(std::string_view s, size_t* used) {
  uint64_t v = 0;
  size_t i = 0;
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  for (; i < s.size() && IsDigit(s[i]); ++i) {
    const uint64_t d = static_cast<uint64_t>(s[i] - '0');
    v = (v > (kMax - d) / 10) ? kMax : v * 10 + d;
  }
  *used = i;
  return v;
}

// The delimiter of a delimited string: one character, which may take several bytes.
size_t DelimSize(std::string_view s) {
  const utf8::Decoded d = utf8::DecodeRune(s);
  return d.size;
}

// compileCCL: s starts at '['. Returns the length of the bracket expression, or npos when it
// is not closed.
size_t BracketExtent(std::string_view s) {
  size_t i = 1;
  if (i < s.size() && s[i] == '^') ++i;
  if (i < s.size() && s[i] == ']') ++i;
  while (i < s.size()) {
    const char c = s[i];
    if (c == ']') return i + 1;
    if (c == '[' && i + 1 < s.size() && (s[i + 1] == '.' || s[i + 1] == ':' || s[i + 1] == '=')) {
      const char kind = s[i + 1];
      size_t j = i + 2;
      while (j + 1 < s.size() && !(s[j] == kind && s[j + 1] == ']')) ++j;
      if (j + 1 >= s.size()) return std::string_view::npos;
      i = j + 2;
      continue;
    }
    ++i;
  }
  return std::string_view::npos;
}

// compileDelimited: text starts at the delimiter. Decodes the string up to the unescaped
// closing delimiter into *out and leaves *after at the text behind it.
Error CompileDelimited(std::string_view text, bool for_y, std::string* out,
                       std::string_view* after) {
  if (text.empty()) return New("empty delimiter");
  if (text[0] == '\\') return New("backslash cannot be delimiter");
  if (text[0] == '\n') return New("newline cannot be delimiter");
  const size_t dsize = DelimSize(text);
  const std::string_view delim = text.substr(0, dsize);
  out->clear();
  size_t i = dsize;
  while (i < text.size()) {
    const char c = text[i];
    if (text.substr(i, dsize) == delim) {
      *after = text.substr(i + dsize);
      return Error();
    }
    if (c == '[' && !for_y && delim != "[") {
      const size_t n = BracketExtent(text.substr(i));
      if (n == std::string_view::npos) return New("unbalanced brackets");
      out->append(text.substr(i, n));
      i += n;
      continue;
    }
    if (c == '\\' && i + 1 < text.size()) {
      const std::string_view next = text.substr(i + 1);
      if (next.substr(0, dsize) == delim) {
        out->append(delim);
        i += 1 + dsize;
        continue;
      }
      const char e = next[0];
      i += 2;
      switch (e) {
        case '[':
          if (!for_y) out->push_back('\\');
          out->push_back('[');
          break;
        case '\\':
          if (!for_y) out->push_back('\\');
          out->push_back('\\');
          break;
        default:
          if (AppendCharacterEscape(e, text.substr(i), &i, out)) break;
          out->push_back('\\');
          out->push_back(e);
      }
      continue;
    }
    out->push_back(c);
    ++i;
  }
  return New("unterminated delimited string");
}

// breToERE: basic-syntax operators are the escaped forms; their bare forms are literals.
std::string BreToERE(std::string_view re) {
  std::string out;
  out.reserve(re.size() + 8);
  auto is_op = [](char c) {
    return c == '(' || c == ')' || c == '{' || c == '}' || c == '|' || c == '+' || c == '?';
  };
  for (size_t i = 0; i < re.size(); ++i) {
    const char c = re[i];
    if (c == '\\') {
      if (i + 1 >= re.size()) {
        out.push_back('\\');
        break;
      }
      const char n = re[++i];
      if (is_op(n)) {
        out.push_back(n);
      } else {
        out.push_back('\\');
        out.push_back(n);
      }
    } else if (is_op(c)) {
      out.push_back('\\');
      out.push_back(c);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// processTextEscapes: the escapes of a, i and c text in basic syntax.
std::string ProcessTextEscapes(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 >= s.size()) {
      out.push_back(s[i]);
      continue;
    }
    const char n = s[++i];
    switch (n) {
      case 'n': out.push_back('\n'); break;
      case 't': out.push_back('\t'); break;
      default: out.push_back(n);  // "\\" gives "\", any other pair its second character
    }
  }
  return out;
}

// lineScanner: hands out the lines of the sources in order, counting them.
class LineScanner {
 public:
  explicit LineScanner(std::span<const ScriptSource> sources) : sources_(sources) {}

  // Reads the next line into *line. Returns false at the end of the script (err stays nil) or
  // on a failure (err set).
  bool Next(std::string* line, Error* err) {
    while (true) {
      if (!open_) {
        if (index_ >= sources_.size()) return false;
        const ScriptSource& src = sources_[index_];
        if (src.is_file) {
          std::ifstream f(src.Contents, std::ios::binary);
          if (!f) {
            *err = Errorf("cannot open script file: %s", src.Contents);
            return false;
          }
          std::ostringstream ss;
          ss << f.rdbuf();
          owned_ = ss.str();
          text_ = owned_;
        } else {
          text_ = src.Contents;
        }
        pos_ = 0;
        open_ = true;
      }
      if (pos_ >= text_.size()) {
        open_ = false;
        ++index_;
        continue;
      }
      std::string_view rest = text_.substr(pos_);
      const size_t nl = rest.find('\n');
      std::string_view l = nl == std::string_view::npos ? rest : rest.substr(0, nl);
      pos_ += nl == std::string_view::npos ? rest.size() : nl + 1;
      if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
      ++count_;
      if (l.size() > kMaxScriptLine) {
        // Compiling the script without this line would run something other than what was
        // written, so an overlong line fails the whole compilation.
        *err = Errorf("%d: script line too long", count_);
        return false;
      }
      line->assign(l);
      return true;
    }
  }

  int count() const { return count_; }

 private:
  std::span<const ScriptSource> sources_;
  size_t index_ = 0;
  bool open_ = false;
  std::string owned_;
  std::string_view text_;
  size_t pos_ = 0;
  int count_ = 0;
};

struct LabelEntry {
  Command* cmd = nullptr;
  bool ref = false;
};

// What follows a command's arguments on its line.
struct After {
  enum Kind { kConsumed, kContinue, kCloseGroup } kind = kConsumed;
  std::string_view rest;  // kContinue: the text to parse further
  std::string owned;      // kCloseGroup, or kContinue with text not held by the caller's line
  bool is_owned = false;
};

class Compiler {
 public:
  Compiler(std::span<const ScriptSource> sources, bool basic, RegexMemoryBudget* budget)
      : scanner_(sources), basic_(basic), budget_(budget) {}

  Result<CommandList> Compile() {
    CommandList top;
    std::string line;
    Error err;
    while (scanner_.Next(&line, &err)) {
      std::optional<std::string> closed;
      if (Error e = ParseLine(line, top, 0, &closed)) return e;
    }
    if (err) return err;
    if (Error e = FixupLabels(top)) return e;
    return top;
  }

 private:
  int lineno() const { return scanner_.count(); }

  // parseLine: the commands of one line, appended to list. At depth > 0 a '}' closes the
  // group; the text after it is handed back through *closed.
  Error ParseLine(std::string_view text, CommandList& list, int depth,
                  std::optional<std::string>* closed) {
    std::string hold;  // holds text handed back by a nested group or a continued command
    std::string_view s = SkipBlanks(text);
    while (true) {
      s = SkipBlanks(s);
      if (s.empty() || s[0] == '#') return Error();
      if (s[0] == ';') {
        s.remove_prefix(1);
        continue;
      }
      auto cmd = std::make_unique<Command>();
      if (Error e = ParseAddresses(&s, cmd.get())) return e;
      s = SkipBlanks(s);
      if (s.empty()) return Errorf("%d: command expected", lineno());
      const char code = s[0];
      const std::optional<CommandSyntax> syntax = LookupCommand(code);
      if (!syntax) return InvalidCommand(s);
      const int naddr = (cmd->A1 ? 1 : 0) + (cmd->A2 ? 1 : 0);
      if (naddr > syntax->max_addr) {
        return Errorf("%d: command %c expects up to %d address(es), found %d", lineno(),
                      static_cast<int>(static_cast<unsigned char>(code)), syntax->max_addr, naddr);
      }
      cmd->Code = code;
      After after;
      if (Error e = ParseCommand(cmd.get(), syntax->form, s.substr(1), depth, &after)) return e;
      if (after.kind == After::kCloseGroup) {
        if (depth > 0) {
          *closed = std::move(after.owned);
          return Error();
        }
        // A '}' with no open group does nothing but stays in the program.
        list.push_back(std::move(cmd));
        hold = std::move(after.owned);
        s = hold;
        continue;
      }
      list.push_back(std::move(cmd));
      if (after.kind == After::kConsumed) return Error();
      if (after.is_owned) {
        hold = std::move(after.owned);
        s = hold;
      } else {
        s = after.rest;
      }
    }
  }

  Error InvalidCommand(std::string_view s) {
    const utf8::Decoded d = utf8::DecodeRune(s);
    const int c = utf8::IsInvalid(d) ? static_cast<unsigned char>(s[0]) : static_cast<int>(d.rune);
    return Errorf("%d: invalid command code %c", lineno(), c);
  }

  // parseAddresses: zero, one or two addresses at the start of *s.
  Error ParseAddresses(std::string_view* s, Command* cmd) {
    std::string_view t = SkipBlanks(*s);
    if (t.empty()) return Error();
    const char c = t[0];
    if (!(IsDigit(c) || c == '/' || c == '\\' || c == '$')) return Error();
    auto a1 = std::make_unique<Address>();
    if (Error e = CompileAddr(&t, a1.get(), false)) return e;
    cmd->A1 = std::move(a1);
    std::string_view u = SkipBlanks(t);
    if (!u.empty() && u[0] == ',') {
      u = SkipBlanks(u.substr(1));
      auto a2 = std::make_unique<Address>();
      if (Error e = CompileAddr(&u, a2.get(), true)) return e;
      cmd->A2 = std::move(a2);
      t = u;
    }
    *s = t;
    return Error();
  }

  // compileAddr: one address at the start of *s; *s moves past it.
  Error CompileAddr(std::string_view* s, Address* a, bool second) {
    std::string_view t = *s;
    if (t.empty()) return New("expected address");
    const char c = t[0];
    if (IsDigit(c)) {
      size_t used;
      a->Type = AddressLine;
      a->Line = ParseNumber(t, &used);
      *s = t.substr(used);
      return Error();
    }
    if (c == '$') {
      a->Type = AddressLast;
      *s = t.substr(1);
      return Error();
    }
    if (c == '+' && second && t.size() > 1 && IsDigit(t[1])) {
      size_t used;
      a->Type = AddressRelative;
      a->Line = ParseNumber(t.substr(1), &used);
      *s = t.substr(1 + used);
      return Error();
    }
    if (c == '/' || c == '\\') {
      std::string_view from = c == '/' ? t : t.substr(1);
      std::string re;
      std::string_view after;
      if (CompileDelimited(from, false, &re, &after)) {
        return Errorf("%d: unterminated regular expression", lineno());
      }
      bool icase = false;
      if (!after.empty() && after[0] == 'I') {
        icase = true;
        after.remove_prefix(1);
      }
      a->Type = AddressRegex;
      if (!re.empty()) {
        auto compiled = CompileRe(re, icase);
        if (!compiled.ok()) return compiled.error();
        a->Re = std::move(*compiled);
      }
      *s = after;
      return Error();
    }
    return New("expected address");
  }

  // compileRe: converts basic syntax when asked and compiles with the regular-expression engine.
  Result<std::shared_ptr<const re2::RE2>> CompileRe(std::string_view text, bool icase) {
    std::string pattern;
    if (icase) pattern = "(?i)";
    if (basic_) {
      pattern += BreToERE(text);
    } else {
      pattern.append(text);
    }
    re2::RE2::Options opts;
    opts.set_log_errors(false);
    opts.set_max_mem(kMaxRegexMemory);
    auto re = std::make_shared<const re2::RE2>(pattern, opts);
    if (!re->ok()) return Errorf("%d: RE error: %s", lineno(), re->error());
    budget_->left -= static_cast<int64_t>(re->ProgramSize()) * kRegexBytesPerInstruction;
    if (budget_->left < 0) {
      return Errorf("%d: RE error: the script's expressions need more than %d bytes", lineno(),
                    kMaxScriptRegexMemory);
    }
    return std::shared_ptr<const re2::RE2>(std::move(re));
  }

  static void Continue(std::string_view rest, After* after) {
    after->kind = After::kContinue;
    after->rest = rest;
  }

  Error ParseCommand(Command* cmd, ArgForm form, std::string_view rest, int depth, After* after) {
    switch (form) {
      case ArgForm::kNone: {
        rest = SkipBlanks(rest);
        if (!rest.empty() && rest[0] == ';') Continue(rest.substr(1), after);
        return Error();
      }
      case ArgForm::kEndGroup:
        after->kind = After::kCloseGroup;
        after->owned.assign(rest);
        return Error();
      case ArgForm::kNegation: {
        // Several '!' in a row are the same as one.
        while (true) {
          cmd->Nonsel = true;
          rest = SkipBlanks(rest);
          if (rest.empty()) return Errorf("%d: command expected after !", lineno());
          const char code = rest[0];
          const std::optional<CommandSyntax> syntax = LookupCommand(code);
          if (!syntax) return InvalidCommand(rest);
          cmd->Code = code;
          rest.remove_prefix(1);
          if (syntax->form != ArgForm::kNegation) {
            return ParseCommand(cmd, syntax->form, rest, depth, after);
          }
        }
      }
      case ArgForm::kComment:
        return Error();
      case ArgForm::kText:
        return CompileText(cmd, rest);
      case ArgForm::kBranch: {
        rest = SkipBlanks(rest);
        if (rest.empty()) return Error();
        if (rest[0] == ';' || rest[0] == '}') {
          Continue(rest, after);
          return Error();
        }
        rest = TrimTrailingSTN(rest);
        const size_t semi = rest.find(';');
        if (semi != std::string_view::npos) {
          cmd->Text.assign(strings::TrimSpace(rest.substr(0, semi)));
          Continue(rest.substr(semi + 1), after);
        } else {
          cmd->Text.assign(rest);
        }
        return Error();
      }
      case ArgForm::kLabel: {
        rest = TrimTrailingSTN(SkipBlanks(rest));
        std::string_view label = rest;
        const size_t semi = rest.find(';');
        if (semi != std::string_view::npos) {
          label = strings::TrimSpace(rest.substr(0, semi));
          Continue(rest.substr(semi + 1), after);
        }
        if (label.empty()) return Errorf("%d: empty label", lineno());
        std::string name(label);
        if (labels_.contains(name)) return Errorf("%d: duplicate label '%s'", lineno(), name);
        cmd->Text = name;
        labels_.emplace(std::move(name), LabelEntry{cmd, false});
        return Error();
      }
      case ArgForm::kReadFile:
      case ArgForm::kWriteFile: {
        rest = TrimTrailingSTN(SkipBlanks(rest));
        if (rest.empty()) return Errorf("%d: filename expected", lineno());
        (form == ArgForm::kReadFile ? cmd->Text : cmd->Wfile).assign(rest);
        return Error();
      }
      case ArgForm::kGroup:
        return CompileGroup(cmd, rest, depth, after);
      case ArgForm::kSubst:
        return CompileSubstCmd(cmd, rest, after);
      case ArgForm::kTranslate:
        return CompileTrCmd(cmd, rest, after);
    }
    return Error();
  }

  // compileGroup: the rest of the line, then further lines, until the matching '}'.
  Error CompileGroup(Command* cmd, std::string_view rest, int depth, After* after) {
    if (depth + 1 > kMaxGroupDepth) return Errorf("%d: groups nested too deeply", lineno());
    CommandList group;
    std::optional<std::string> closed;
    if (Error e = ParseLine(rest, group, depth + 1, &closed)) return e;
    std::string line;
    Error err;
    while (!closed) {
      if (!scanner_.Next(&line, &err)) {
        if (err) return err;
        return Errorf("%d: unexpected EOF (pending }'s)", lineno());
      }
      std::string_view l = SkipBlanks(line);
      if (l.empty() || l[0] == '#') continue;
      if (Error e = ParseLine(l, group, depth + 1, &closed)) return e;
    }
    // Chain the group's commands through Next, last to first.
    std::unique_ptr<Command> head;
    for (auto it = group.rbegin(); it != group.rend(); ++it) {
      (*it)->Next = std::move(head);
      head = std::move(*it);
    }
    cmd->sub_cmds = std::move(head);
    after->kind = After::kContinue;
    after->owned = std::move(*closed);
    after->is_owned = true;
    return Error();
  }

  // The text of a, i and c.
  Error CompileText(Command* cmd, std::string_view rest) {
    if (!rest.empty() && rest[0] == '\\') rest.remove_prefix(1);
    std::string text;
    std::string line;
    Error err;
    if (rest.empty()) {
      if (scanner_.Next(&line, &err)) text = line;
      if (err) return err;
    } else {
      text.assign(rest);
    }
    // compileText: a piece ending in a backslash continues on the next script line.
    while (!text.empty() && text.back() == '\\') {
      text.back() = '\n';
      if (!scanner_.Next(&line, &err)) {
        if (err) return err;
        break;
      }
      text += line;
    }
    if (basic_) text = ProcessTextEscapes(text);
    if (text.empty() || text.back() != '\n') text.push_back('\n');
    cmd->Text = std::move(text);
    return Error();
  }

  Error CompileSubstCmd(Command* cmd, std::string_view rest, After* after) {
    if (rest.empty() || rest[0] == '\\') {
      return Errorf("%d: substitute pattern cannot be delimited by newline or backslash",
                    lineno());
    }
    auto sub = std::make_unique<Subst>();
    std::string pattern;
    std::string_view tail;
    if (Error e = CompileDelimited(rest, false, &pattern, &tail)) {
      return Errorf("%d: unterminated substitute pattern: %v", lineno(), e);
    }
    if (!pattern.empty()) {
      auto re = CompileRe(pattern, false);
      if (!re.ok()) return re.error();
      sub->Re = std::move(*re);
    }
    const std::string_view delim = rest.substr(0, DelimSize(rest));
    // A replacement ending in a backslash continues on the next script line.
    std::string owned;
    bool is_owned = false;
    if (!tail.empty() && tail.back() == '\\') {
      owned.assign(tail);
      is_owned = true;
      std::string line;
      Error err;
      while (!owned.empty() && owned.back() == '\\') {
        if (!scanner_.Next(&line, &err)) {
          if (err) return err;
          break;
        }
        owned.push_back('\n');
        owned += line;
      }
      tail = owned;
    }
    std::string_view flags;
    bool has_flags = false;
    if (Error e = CompileSubstReplacement(tail, delim, &sub->New, &flags, &has_flags)) {
      return Errorf("%d: unterminated substitute replacement: %v", lineno(), e);
    }
    if (has_flags) {
      if (Error e = CompileSubstFlags(sub.get(), flags, after)) return e;
    }
    if (sub->ICase && !pattern.empty()) {
      auto re = CompileRe(pattern, true);
      if (!re.ok()) return re.error();
      sub->Re = std::move(*re);
    }
    if (!pattern.empty() && !sub->ICase &&
        pattern.find_first_of("$()*+.?[\\]^{|}") == std::string::npos &&
        sub->New.find_first_of("&\\") == std::string::npos) {
      sub->is_literal = true;
      sub->Literal = pattern;
    }
    cmd->Sub = std::move(sub);
    if (after->kind == After::kContinue && is_owned) {
      after->owned.assign(after->rest);
      after->is_owned = true;
    }
    return Error();
  }

  // compileSubstReplacement: the replacement up to the unescaped delimiter.
  static Error CompileSubstReplacement(std::string_view text, std::string_view delim,
                                       std::string* out, std::string_view* flags,
                                       bool* has_flags) {
    out->clear();
    size_t i = 0;
    while (i < text.size()) {
      if (text.substr(i, delim.size()) == delim) {
        *flags = text.substr(i + delim.size());
        *has_flags = true;
        return Error();
      }
      const char c = text[i];
      if (c == '\n') return New("unescaped newline in substitute pattern");
      if (c != '\\' || i + 1 >= text.size()) {
        out->push_back(c);
        ++i;
        continue;
      }
      if (text.substr(i + 1, delim.size()) == delim) {
        out->append(delim);
        i += 1 + delim.size();
        continue;
      }
      const char e = text[i + 1];
      i += 2;
      switch (e) {
        case '&': out->append("\\&"); break;
        case '\\': out->append("\\\\"); break;
        default:
          if (AppendCharacterEscape(e, text.substr(i), &i, out)) break;
          if (e >= '1' && e <= '9') out->push_back('\\');
          out->push_back(e);
      }
    }
    // No closing delimiter: the replacement is everything and there are no flags.
    *has_flags = false;
    return Error();
  }

  Error CompileSubstFlags(Subst* sub, std::string_view s, After* after) {
    bool have_count = false;
    while (true) {
      s = SkipBlanks(s);
      if (s.empty()) return Error();
      const char c = s[0];
      if (c == ';' || c == '\n') {
        Continue(s.substr(1), after);
        return Error();
      }
      if (IsDigit(c) || c == 'g') {
        if (have_count) {
          return Errorf("%d: more than one number or 'g' in substitute flags", lineno());
        }
        have_count = true;
        if (c == 'g') {
          sub->N = 0;
          s.remove_prefix(1);
        } else {
          size_t used;
          const uint64_t n = ParseNumber(s, &used);
          sub->N = n > static_cast<uint64_t>(std::numeric_limits<int>::max())
                       ? std::numeric_limits<int>::max()
                       : static_cast<int>(n);
          s.remove_prefix(used);
        }
        continue;
      }
      switch (c) {
        case 'p':
          sub->P = true;
          s.remove_prefix(1);
          continue;
        case 'i':
        case 'I':
          sub->ICase = true;
          s.remove_prefix(1);
          continue;
        case 'w': {
          std::string_view t = SkipBlanks(s.substr(1));
          const size_t end = t.find_first_of(";\n");
          const std::string_view name =
              strings::TrimSpace(end == std::string_view::npos ? t : t.substr(0, end));
          if (name.empty()) return Errorf("%d: no wfile specified", lineno());
          sub->Wfile.assign(name);
          s = end == std::string_view::npos ? std::string_view() : t.substr(end);
          continue;
        }
        default:
          return Errorf("%d: bad flag in substitute command: '%c'", lineno(),
                        static_cast<int>(static_cast<unsigned char>(c)));
      }
    }
  }

  Error CompileTrCmd(Command* cmd, std::string_view rest, After* after) {
    if (rest.empty() || rest[0] == '\\') {
      return Errorf("%d: transform pattern cannot be delimited by newline or backslash", lineno());
    }
    std::string src, dst;
    std::string_view tail, tail2;
    if (Error e = CompileDelimited(rest, true, &src, &tail)) {
      return Errorf("%d: unterminated transform source string: %v", lineno(), e);
    }
    // The target starts again with the delimiter that closed the source.
    const size_t dsize = DelimSize(rest);
    const std::string_view target(tail.data() - dsize, tail.size() + dsize);
    if (Error e = CompileDelimited(target, true, &dst, &tail2)) {
      return Errorf("%d: unterminated transform target string: %v", lineno(), e);
    }
    std::vector<char32_t> from, to;
    for (std::string_view v = src; !v.empty();) {
      const utf8::Decoded d = utf8::DecodeRune(v);
      from.push_back(d.rune);
      v.remove_prefix(d.size);
    }
    for (std::string_view v = dst; !v.empty();) {
      const utf8::Decoded d = utf8::DecodeRune(v);
      to.push_back(d.rune);
      v.remove_prefix(d.size);
    }
    if (from.size() != to.size()) {
      return Errorf("%d: transform strings are not the same length", lineno());
    }
    auto tr = std::make_unique<TranslateTable>();
    bool ascii = true;
    for (size_t i = 0; i < from.size(); ++i) {
      tr->Mapping[from[i]] = to[i];
      if (from[i] > 127 || to[i] > 127) ascii = false;
    }
    if (ascii) {
      for (int b = 0; b < 256; ++b) tr->ByteMap[b] = static_cast<unsigned char>(b);
      for (size_t i = 0; i < from.size(); ++i) {
        tr->ByteMap[from[i]] = static_cast<unsigned char>(to[i]);
      }
      tr->ASCIIOnly = true;
    }
    cmd->Tr = std::move(tr);
    Continue(tail2, after);
    return Error();
  }

  Error FixupLabels(const CommandList& list) {
    for (const auto& c : list) {
      if (Error e = FixupOne(c.get())) return e;
    }
    return Error();
  }

  Error FixupOne(Command* c) {
    for (; c != nullptr; c = c->Next.get()) {
      if ((c->Code == 'b' || c->Code == 't') && !c->Text.empty()) {
        auto it = labels_.find(c->Text);
        if (it == labels_.end()) return Errorf("undefined label '%s'", c->Text);
        it->second.ref = true;
      }
      if (c->sub_cmds) {
        if (Error e = FixupOne(c->sub_cmds.get())) return e;
      }
    }
    return Error();
  }

  LineScanner scanner_;
  bool basic_;
  RegexMemoryBudget* budget_;
  absl::flat_hash_map<std::string, LabelEntry> labels_;
};

}  // namespace

Result<CommandList> CompileWithOptions(std::span<const ScriptSource> sources, bool basic_syntax,
                                       RegexMemoryBudget* budget) {
  RegexMemoryBudget own;
  Compiler c(sources, basic_syntax, budget != nullptr ? budget : &own);
  return c.Compile();
}

}  // namespace hov::sed
