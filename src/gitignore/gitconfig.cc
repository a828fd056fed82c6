#include "gitignore/gitconfig.h"

#include <cctype>

#include "absl/strings/ascii.h"

namespace hov::gitignore {
namespace {

class Parser {
 public:
  explicit Parser(std::string_view text) : s_(text) {}

  Result<GitConfig> Run() {
    while (pos_ < s_.size()) {
      SkipSpace();
      if (pos_ >= s_.size()) break;
      char c = s_[pos_];
      if (c == '\n') {
        ++pos_;
        ++line_;
      } else if (c == '#' || c == ';') {
        SkipToEol();
      } else if (c == '[') {
        HOV_RETURN_IF_ERROR(Header());
      } else if (std::isalpha(static_cast<unsigned char>(c))) {
        HOV_RETURN_IF_ERROR(Variable());
      } else {
        return Fail();
      }
    }
    return std::move(cfg_);
  }

 private:
  Error Fail() { return Errorf("bad config line %d", line_); }

  void SkipSpace() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\r')) ++pos_;
  }
  void SkipToEol() {
    while (pos_ < s_.size() && s_[pos_] != '\n') ++pos_;
  }
  // After a header or value: only a comment may follow on the line.
  Error EndOfLine() {
    SkipSpace();
    if (pos_ < s_.size() && (s_[pos_] == '#' || s_[pos_] == ';')) SkipToEol();
    if (pos_ < s_.size() && s_[pos_] != '\n') return Fail();
    return Error();
  }

  Error Header() {
    ++pos_;  // '['
    std::string name;
    while (pos_ < s_.size()) {
      char c = s_[pos_];
      if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.') {
        name.push_back(absl::ascii_tolower(static_cast<unsigned char>(c)));
        ++pos_;
      } else {
        break;
      }
    }
    if (name.empty() || pos_ >= s_.size()) return Fail();
    std::string sub;
    if (s_[pos_] == ']') {
      ++pos_;
      // Legacy "[section.subsection]" form.
      if (std::size_t dot = name.find('.'); dot != std::string::npos) {
        sub = name.substr(dot + 1);
        name.resize(dot);
      }
    } else if (s_[pos_] == ' ' || s_[pos_] == '\t') {
      if (name.find('.') != std::string::npos) return Fail();
      SkipSpace();
      if (pos_ >= s_.size() || s_[pos_] != '"') return Fail();
      ++pos_;
      while (true) {
        if (pos_ >= s_.size() || s_[pos_] == '\n') return Fail();
        char c = s_[pos_++];
        if (c == '"') break;
        if (c == '\\') {
          if (pos_ >= s_.size() || s_[pos_] == '\n') return Fail();
          c = s_[pos_++];
        }
        sub.push_back(c);
      }
      if (pos_ >= s_.size() || s_[pos_] != ']') return Fail();
      ++pos_;
    } else {
      return Fail();
    }
    current_ = -1;
    for (std::size_t i = 0; i < cfg_.sections.size(); ++i) {
      if (cfg_.sections[i].name == name && cfg_.sections[i].subsection == sub) {
        current_ = static_cast<int>(i);
      }
    }
    if (current_ < 0) {
      cfg_.sections.push_back(GitConfigSection{std::move(name), std::move(sub), {}});
      current_ = static_cast<int>(cfg_.sections.size()) - 1;
    }
    return EndOfLine();
  }

  Error Variable() {
    if (current_ < 0) return Fail();
    std::string name;
    while (pos_ < s_.size() &&
           (std::isalnum(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '-')) {
      name.push_back(absl::ascii_tolower(static_cast<unsigned char>(s_[pos_++])));
    }
    SkipSpace();
    std::string value;
    if (pos_ < s_.size() && s_[pos_] == '=') {
      ++pos_;
      HOV_RETURN_IF_ERROR(Value(&value));
    } else {
      // A bare name means true.
      value = "true";
      HOV_RETURN_IF_ERROR(EndOfLine());
    }
    cfg_.sections[current_].options.push_back(GitConfigOption{std::move(name), std::move(value)});
    return Error();
  }

  Error Value(std::string* out) {
    SkipSpace();
    bool quoted = false;
    std::size_t keep = 0;  // length of *out without trailing unquoted white space
    while (pos_ < s_.size()) {
      char c = s_[pos_];
      if (c == '\n') break;
      ++pos_;
      if (!quoted && (c == '#' || c == ';')) {
        SkipToEol();
        break;
      }
      if (c == '"') {
        quoted = !quoted;
        continue;
      }
      if (c == '\\') {
        if (pos_ >= s_.size()) return Fail();
        char e = s_[pos_++];
        switch (e) {
          case '\n':
            ++line_;
            continue;  // line continuation
          case 'n': out->push_back('\n'); break;
          case 't': out->push_back('\t'); break;
          case 'b': if (!out->empty()) out->pop_back(); break;
          case '"': out->push_back('"'); break;
          case '\\': out->push_back('\\'); break;
          default: return Fail();
        }
        keep = out->size();
        continue;
      }
      if (c == '\r' && pos_ < s_.size() && s_[pos_] == '\n') continue;
      out->push_back(c);
      if (quoted || (c != ' ' && c != '\t')) keep = out->size();
    }
    if (quoted) return Fail();
    out->resize(keep);
    return Error();
  }

  std::string_view s_;
  std::size_t pos_ = 0;
  int line_ = 1;
  GitConfig cfg_;
  int current_ = -1;
};

}  // namespace

Result<GitConfig> ParseGitConfig(std::string_view text) {
  Parser p(text);
  return p.Run();
}

std::string LastOptionValue(const GitConfigSection& section, std::string_view option) {
  std::string lower = absl::AsciiStrToLower(absl::string_view(option.data(), option.size()));
  std::string out;
  for (const GitConfigOption& o : section.options) {
    if (o.name == lower) out = o.value;
  }
  return out;
}

}  // namespace hov::gitignore
