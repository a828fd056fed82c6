#include "base/json/parse.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "absl/container/flat_hash_map.h"
#include "base/strfmt/strfmt.h"

namespace hov::json {
namespace {

// ---- A token walk that needs no valid text ----
//
// Splits a text into structural bytes, strings and other literal runs, skipping white space
// (and comments when allowed). It serves the passes around the parser: blanking trailing
// commas, locating a too-deep bracket and slicing raw member values. Linear: every byte is
// looked at a bounded number of times.

struct Token {
  size_t begin = 0;
  size_t end = 0;  // one past the last byte
  char kind = 0;   // one of {}[]:, ; '"' for a string; 'a' for any other literal
};

class Tokens {
 public:
  Tokens(std::string_view text, bool comments) : text_(text), comments_(comments) {}

  bool Next(Token& t) {
    SkipSpace();
    if (pos_ >= text_.size()) return false;
    t.begin = pos_;
    const char c = text_[pos_];
    switch (c) {
      case '{': case '}': case '[': case ']': case ':': case ',':
        t.kind = c;
        ++pos_;
        break;
      case '"':
        t.kind = '"';
        for (++pos_; pos_ < text_.size(); ++pos_) {
          if (text_[pos_] == '\\') {
            ++pos_;
          } else if (text_[pos_] == '"') {
            ++pos_;
            break;
          }
        }
        if (pos_ > text_.size()) pos_ = text_.size();
        break;
      default:
        t.kind = 'a';
        ++pos_;
        while (pos_ < text_.size() && !EndsLiteral(pos_)) ++pos_;
    }
    t.end = pos_;
    return true;
  }

 private:
  static bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

  bool StartsComment(size_t i) const {
    return comments_ && text_[i] == '/' && i + 1 < text_.size() &&
           (text_[i + 1] == '/' || text_[i + 1] == '*');
  }

  bool EndsLiteral(size_t i) const {
    const char c = text_[i];
    return IsSpace(c) || c == '{' || c == '}' || c == '[' || c == ']' || c == ':' || c == ',' ||
           c == '"' || StartsComment(i);
  }

  void SkipSpace() {
    while (pos_ < text_.size()) {
      if (IsSpace(text_[pos_])) {
        ++pos_;
      } else if (StartsComment(pos_)) {
        if (text_[pos_ + 1] == '/') {
          size_t nl = text_.find('\n', pos_ + 2);
          pos_ = nl == std::string_view::npos ? text_.size() : nl + 1;
        } else {
          size_t close = text_.find("*/", pos_ + 2);
          pos_ = close == std::string_view::npos ? text_.size() : close + 2;
        }
      } else {
        return;
      }
    }
  }

  std::string_view text_;
  bool comments_;
  size_t pos_ = 0;
};

bool EndsValue(char kind) { return kind == '"' || kind == 'a' || kind == ']' || kind == '}'; }

// The text with every comma that follows a value and precedes "]" or "}" replaced by a space,
// so byte offsets stay those of the original. Empty when there is nothing to replace.
std::optional<std::string> BlankTrailingCommas(std::string_view text, bool comments) {
  std::optional<std::string> out;
  Tokens tokens(text, comments);
  Token t;
  char before_prev = 0;
  Token prev;
  while (tokens.Next(t)) {
    if (prev.kind == ',' && (t.kind == ']' || t.kind == '}') && EndsValue(before_prev)) {
      if (!out) out.emplace(text);
      (*out)[prev.begin] = ' ';
    }
    before_prev = prev.kind;
    prev = t;
  }
  return out;
}

// The offset just past the first bracket that opens level max_depth + 1.
size_t TooDeepOffset(std::string_view text, bool comments, int max_depth) {
  Tokens tokens(text, comments);
  Token t;
  int depth = 0;
  while (tokens.Next(t)) {
    if (t.kind == '{' || t.kind == '[') {
      if (++depth > max_depth) return t.end;
    } else if (t.kind == '}' || t.kind == ']') {
      --depth;
    }
  }
  return text.size();
}

// "[json.exception.parse_error.101] parse error at line 1, column 2: syntax error while
// parsing value - invalid literal; last read: 'tx'" -> "syntax error while parsing value -
// invalid literal; last read: 'tx'". The position is given separately as a byte offset.
std::string Describe(const nlohmann::json::exception& e) {
  std::string_view what = e.what();
  if (size_t bracket = what.find("] "); what.starts_with("[json.exception.") &&
                                        bracket != std::string_view::npos) {
    what.remove_prefix(bracket + 2);
  }
  if (what.starts_with("parse error")) {
    if (size_t colon = what.find(": "); colon != std::string_view::npos) {
      what.remove_prefix(colon + 2);
    }
  }
  return std::string(what);
}

// ---- SAX consumers ----

// What every consumer shares: the nesting count and the first failure.
class SaxBase {
 public:
  explicit SaxBase(int max_depth) : max_depth_(max_depth) {}

  bool parse_error(size_t position, const std::string& /*last_token*/,
                   const nlohmann::json::exception& e) {
    what_ = Describe(e);
    offset_ = position;  // the library counts the end of the text as one more byte read
    return false;
  }

  // The error for a failed parse of `text`.
  Error Failure(std::string_view text, bool comments) const {
    if (too_deep_) {
      return MakeError<SyntaxError>(Sprintf("nesting deeper than %d levels", max_depth_),
                                    TooDeepOffset(text, comments, max_depth_));
    }
    const size_t offset = std::min(offset_, text.size());
    if (what_.empty()) return MakeError<SyntaxError>("invalid JSON", offset);
    return MakeError<SyntaxError>(what_, offset);
  }

 protected:
  bool Enter() {
    if (depth_ >= max_depth_) {
      too_deep_ = true;
      return false;
    }
    ++depth_;
    return true;
  }
  void Leave() { --depth_; }

 private:
  const int max_depth_;
  int depth_ = 0;
  bool too_deep_ = false;
  std::string what_;
  size_t offset_ = 0;
};

// Accepts every event and builds nothing.
class Checker : public SaxBase {
 public:
  using number_integer_t = nlohmann::json::number_integer_t;
  using number_unsigned_t = nlohmann::json::number_unsigned_t;
  using number_float_t = nlohmann::json::number_float_t;
  using string_t = nlohmann::json::string_t;
  using binary_t = nlohmann::json::binary_t;

  using SaxBase::SaxBase;
  bool null() { return true; }
  bool boolean(bool) { return true; }
  bool number_integer(number_integer_t) { return true; }
  bool number_unsigned(number_unsigned_t) { return true; }
  bool number_float(number_float_t, const string_t&) { return true; }
  bool string(string_t&) { return true; }
  bool binary(binary_t&) { return true; }
  bool start_object(size_t) { return Enter(); }
  bool key(string_t&) { return true; }
  bool end_object() {
    Leave();
    return true;
  }
  bool start_array(size_t) { return Enter(); }
  bool end_array() {
    Leave();
    return true;
  }
};

// Members of ordered objects are appended in one step each: the library's own insertion looks
// for the key among all members first, which makes an object with n members cost n² steps.
// Repeated keys are found through a hash index once an object is large.
template <class J>
class OrderedObjectIndex {
 public:
  J* Insert(typename J::object_t& object, std::string&& key, J&& value) {
    auto& members = static_cast<typename J::object_t::Container&>(object);
    if (index_ == nullptr) {
      for (auto& member : members) {
        if (member.first == key) return &(member.second = std::move(value));
      }
      members.emplace_back(std::move(key), std::move(value));
      if (members.size() >= kIndexFrom) {
        index_ = std::make_unique<absl::flat_hash_map<std::string, size_t>>();
        for (size_t i = 0; i < members.size(); ++i) index_->emplace(members[i].first, i);
      }
      return &members.back().second;
    }
    auto [it, inserted] = index_->try_emplace(key, members.size());
    if (!inserted) return &(members[it->second].second = std::move(value));
    members.emplace_back(std::move(key), std::move(value));
    return &members.back().second;
  }

 private:
  static constexpr size_t kIndexFrom = 16;
  std::unique_ptr<absl::flat_hash_map<std::string, size_t>> index_;
};

template <class J>
class Builder : public SaxBase {
 public:
  using number_integer_t = typename J::number_integer_t;
  using number_unsigned_t = typename J::number_unsigned_t;
  using number_float_t = typename J::number_float_t;
  using string_t = typename J::string_t;
  using binary_t = typename J::binary_t;

  Builder(J& root, int max_depth) : SaxBase(max_depth), root_(root) {}

  bool null() { return Put(J(nullptr)) != nullptr; }
  bool boolean(bool v) { return Put(J(v)) != nullptr; }
  bool number_integer(number_integer_t v) { return Put(J(v)) != nullptr; }
  bool number_unsigned(number_unsigned_t v) { return Put(J(v)) != nullptr; }
  bool number_float(number_float_t v, const string_t&) { return Put(J(v)) != nullptr; }
  bool string(string_t& v) { return Put(J(std::move(v))) != nullptr; }
  bool binary(binary_t& v) { return Put(J::binary(std::move(v))) != nullptr; }
  bool key(string_t& k) {
    key_ = std::move(k);
    return true;
  }
  bool start_object(size_t) { return Open(J::object()); }
  bool end_object() { return Close(); }
  bool start_array(size_t) { return Open(J::array()); }
  bool end_array() { return Close(); }

 private:
  static constexpr bool kOrdered = !std::is_same_v<J, nlohmann::json>;

  struct Frame {
    J* container;
    std::conditional_t<kOrdered, OrderedObjectIndex<J>, std::monostate> index;
  };

  bool Open(J&& empty) {
    if (!Enter()) return false;
    J* slot = Put(std::move(empty));
    stack_.push_back(Frame{slot, {}});
    return true;
  }

  bool Close() {
    stack_.pop_back();
    Leave();
    return true;
  }

  // Places v where the next value goes. Pointers to open containers stay valid: a container
  // only grows while none of its elements is open.
  J* Put(J&& v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    Frame& f = stack_.back();
    if (f.container->is_array()) {
      auto& array = f.container->template get_ref<typename J::array_t&>();
      array.push_back(std::move(v));
      return &array.back();
    }
    auto& object = f.container->template get_ref<typename J::object_t&>();
    if constexpr (kOrdered) {
      return f.index.Insert(object, std::move(key_), std::move(v));
    } else {
      return &(object[std::move(key_)] = std::move(v));
    }
  }

  J& root_;
  std::vector<Frame> stack_;
  std::string key_;
};

// Runs the parser over the text (with trailing commas blanked when allowed); the failure is
// described on the text the parser saw, whose offsets are the original's.
template <class Sax>
Error RunSax(std::string_view text, const ParseOptions& options, Sax& sax) {
  std::optional<std::string> blanked;
  if (options.trailing_commas) blanked = BlankTrailingCommas(text, options.comments);
  std::string_view input = blanked ? std::string_view(*blanked) : text;
  bool ok = false;
  try {
    ok = nlohmann::json::sax_parse(input.data(), input.data() + input.size(), &sax,
                                   nlohmann::json::input_format_t::json, /*strict=*/true,
                                   options.comments);
  } catch (const nlohmann::json::exception& e) {
    return MakeError<SyntaxError>(Describe(e), 0);
  }
  if (!ok) return sax.Failure(input, options.comments);
  // The library's reader takes a NUL byte for the end of the text, so whatever follows one
  // would be dropped unseen. A NUL is never valid JSON: inside a string or a value the library
  // refuses it itself, so one that remains lies after the value.
  if (size_t nul = input.find('\0'); nul != std::string_view::npos) {
    return MakeError<SyntaxError>("invalid character NUL after top-level value", nul);
  }
  return nullptr;
}

}  // namespace

std::string SyntaxError::Message() const { return Sprintf("json: %s at byte %d", What, Offset); }

template <class J>
Result<J> Parse(std::string_view text, const ParseOptions& options) {
  J root;
  Builder<J> builder(root, options.max_depth);
  HOV_RETURN_IF_ERROR(RunSax(text, options, builder));
  return root;
}

template Result<Value> Parse<Value>(std::string_view, const ParseOptions&);
template Result<nlohmann::json> Parse<nlohmann::json>(std::string_view, const ParseOptions&);

Error Validate(std::string_view text, const ParseOptions& options) {
  Checker checker(options.max_depth);
  return RunSax(text, options, checker);
}

Result<std::vector<RawMember>> RawMembers(std::string_view text) {
  HOV_RETURN_IF_ERROR(Validate(text));
  // The text is valid from here on, so the token walk only has to find the boundaries.
  std::vector<RawMember> members;
  Tokens tokens(text, /*comments=*/false);
  Token t;
  tokens.Next(t);
  if (t.kind != '{') {
    if (text.substr(t.begin, t.end - t.begin) == "null") return members;
    return Errorf("json: cannot unmarshal %s into object members", KindName(*Parse(text)));
  }
  while (tokens.Next(t) && t.kind == '"') {
    // A valid string token: its decoding cannot fail.
    std::string key =
        Parse<nlohmann::json>(text.substr(t.begin, t.end - t.begin))->get<std::string>();
    tokens.Next(t);  // ":"
    Token first, last;
    tokens.Next(first);
    last = first;
    for (int depth = 0;;) {
      if (last.kind == '{' || last.kind == '[') ++depth;
      if (last.kind == '}' || last.kind == ']') --depth;
      if (depth == 0) break;
      tokens.Next(last);
    }
    members.push_back(
        RawMember{std::move(key), text.substr(first.begin, last.end - first.begin)});
    tokens.Next(t);  // "," or "}"
    if (t.kind == '}') break;
  }
  return members;
}

}  // namespace hov::json
