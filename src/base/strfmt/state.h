// The formatter's per-verb state and its type-erased argument.
//
// A `State` is what a custom formatter receives: the output buffer, the flags, width and
// precision of the current directive, and helpers that apply them the way the rest of the
// formatter does (padding counted in runes, sign handling, quoting).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "absl/functional/function_ref.h"

namespace hov {

class ErrorNode;

namespace strfmt {

class State;
struct FmtArg;

// The broad kind of an argument; the compile-time format checker and the runtime engine use it
// to decide which verbs are acceptable and how to read `*` widths.
enum class ArgKind : uint8_t {
  kOther,    // anything with its own formatter; every verb is passed through
  kBool,
  kInt,      // signed integers
  kUint,     // unsigned integers
  kFloat,
  kString,   // text of any representation
  kBytes,    // byte sequences (%s raw, %x hex, %v list of numbers)
  kError,    // hov::Error and sentinel references
  kPointer,  // raw and smart pointers
};

// Per-type operations behind a FmtArg. One constant table per argument type.
struct ArgVTable {
  // Writes the value for `verb` (flags, width and precision are in the state).
  void (*format)(State& s, const void* value, char32_t verb);
  // The %T name; dynamic for polymorphic pointees and errors.
  std::string (*type_name)(const void* value);
  // The error node when the value is an error (nullptr for a nil error or a non-error).
  const ErrorNode* (*as_error)(const void* value);
  // Deep copy with every string passed through `f`; nullptr when the type holds no strings.
  // The returned holder owns a value of the same type as the argument.
  std::shared_ptr<const void> (*mutate_strings)(
      const void* value, absl::FunctionRef<std::string(std::string_view)> f);
  // Reads an integer for `*` width/precision; false when the value is not an integer.
  bool (*as_int)(const void* value, int64_t* out);
  ArgKind kind;  // a kError argument whose as_error() is nullptr is Go's nil error
};

// A borrowed, type-erased argument. The value must outlive the formatting call.
struct FmtArg {
  const void* value = nullptr;
  const ArgVTable* vtable = nullptr;  // nullptr stands for an untyped nil (Go's nil interface)
};

// The formatting state of one directive. Custom formatters read the flags and write through the
// helpers; they never see the format string.
class State {
 public:
  explicit State(std::string& out) : out_(&out) {}

  std::string& out() { return *out_; }
  void Write(std::string_view s) { out_->append(s); }
  void WriteByte(char c) { out_->push_back(c); }
  void WriteRune(char32_t r);

  // Flags of the current directive. `plus_v`/`sharp_v` are the %+v and %#v forms: for verb 'v'
  // the '+' and '#' flags move there, as in Go.
  bool plus = false, minus = false, sharp = false, space = false, zero = false;
  bool plus_v = false, sharp_v = false;
  bool has_width = false, has_prec = false;
  int width = 0, prec = 0;

  // Writes `s` padded to the width (counted in runes), honouring '-' and '0'.
  void Pad(std::string_view s);
  // Writes `n` padding bytes (' ' or '0').
  void WritePadding(int n);

  // Go's integer, float, string, bool, rune and pointer formatting under the current flags.
  void FormatInt(uint64_t magnitude, bool negative, int base, char32_t verb, bool upper);
  void FormatSigned(int64_t v, char32_t verb);
  void FormatUnsigned(uint64_t v, char32_t verb);
  void FormatFloat(double v, int bits, char32_t verb);
  void FormatString(std::string_view s, char32_t verb);
  void FormatBytes(std::string_view b, char32_t verb, std::string_view type_name);
  void FormatBool(bool v, char32_t verb);
  void FormatPointer(const void* p, char32_t verb, std::string_view type_name);

  // Writes "%!<verb>(<type>=<value %v>)" for the argument currently being formatted.
  void BadVerb(char32_t verb);

  // Formats a nested value (container element, map key, pointee) with the same flags. Nested
  // values report their own type in bad-verb markers.
  void FormatNested(const FmtArg& arg, char32_t verb);

  // Nesting depth: 0 for a top-level argument.
  int depth() const { return depth_; }
  // The argument being formatted (for bad-verb markers).
  const FmtArg* current() const { return current_; }

  // Internal: used by the engine when it starts an argument.
  void BeginArg(const FmtArg* arg) { current_ = arg; depth_ = 0; }
  void ClearFlags() {
    plus = minus = sharp = space = zero = plus_v = sharp_v = has_width = has_prec = false;
    width = prec = 0;
  }
  // Set while printing an error marker so formatters avoid recursion into methods.
  bool erroring = false;

 private:
  void PadBytes(std::string_view s, int runes);

  std::string* out_;
  const FmtArg* current_ = nullptr;
  int depth_ = 0;
};

// Formats one argument with a verb under the state's flags (the engine's own dispatch, also
// used for nested values). Handles nil, %T and %p before the type's formatter.
void PrintArg(State& s, const FmtArg& arg, char32_t verb);

}  // namespace strfmt
}  // namespace hov
