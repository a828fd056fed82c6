// Compile-time checked format strings.
//
// `Format<A...>` is built from a string literal by a consteval constructor that parses the format
// the way the runtime engine does and rejects, at compile time: unknown verbs, too few or too
// many arguments, `*` with a non-integer argument, `%w` with an argument that is not an error,
// a directive without a verb, a bad `[n]` index, and verbs that cannot apply to a builtin
// argument (e.g. %d of a string). Arguments of other types accept every verb: their formatter
// decides. A failed check is a compile error naming one of the `FormatError_*` functions below.
//
//   Sprintf("%s has %d items", name, n);      // checked
//   Sprintf("%d", name);                      // error: FormatError_verb_does_not_fit_argument
//
// Formats known only at run time use SprintfV, or `strfmt::RuntimeFormat(text)` where a
// Format is required (no checks; errors show as Go-style markers in the output).
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <string_view>
#include <type_traits>

#include "base/strfmt/kinds.h"

namespace hov::strfmt {

// Not constexpr on purpose: calling one during constant evaluation is the compile error.
void FormatError_unknown_verb();
void FormatError_too_few_arguments();
void FormatError_too_many_arguments();
void FormatError_star_argument_is_not_an_integer();
void FormatError_w_argument_is_not_an_error();
void FormatError_missing_verb_at_end();
void FormatError_bad_argument_index();
void FormatError_verb_does_not_fit_argument();

namespace internal {

constexpr bool VerbFits(ArgKind k, char v) {
  auto in = [v](std::string_view set) { return set.find(v) != std::string_view::npos; };
  if (v == 'v' || v == 'T') return true;
  switch (k) {
    case ArgKind::kOther:
      return v != 'w';
    case ArgKind::kBool:
      return v == 't';
    case ArgKind::kInt:
    case ArgKind::kUint:
      return in("bcdoOqxXU");
    case ArgKind::kFloat:
      return in("beEfFgG");
    case ArgKind::kString:
      return in("sqxX");
    case ArgKind::kBytes:
      return in("sqxXdboOcU");
    case ArgKind::kError:
      return in("sqxXw");
    case ArgKind::kPointer:
      return v != 'w';
  }
  return false;
}

constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Mirrors the runtime parser (strfmt.cc DoPrintf) closely enough to find every error it would
// print as a marker.
template <size_t N>
consteval void CheckFormat(std::string_view f, const std::array<ArgKind, N>& kinds) {
  size_t arg = 0;
  bool reordered = false;
  size_t i = 0;
  const size_t end = f.size();
  auto parse_index = [&](size_t& pos, bool& after_index) {
    if (pos >= end || f[pos] != '[') return;
    reordered = true;
    size_t close = f.find(']', pos);
    if (close == std::string_view::npos || close == pos + 1) FormatError_bad_argument_index();
    size_t n = 0;
    for (size_t j = pos + 1; j < close; ++j) {
      if (!IsDigit(f[j])) FormatError_bad_argument_index();
      n = n * 10 + static_cast<size_t>(f[j] - '0');
    }
    if (n < 1 || n > N) FormatError_bad_argument_index();
    arg = n - 1;
    pos = close + 1;
    after_index = true;
  };
  // A width or a precision: "*" takes it from an integer argument, otherwise digits follow.
  auto width_or_precision = [&](bool& after_index) {
    if (i < end && f[i] == '*') {
      ++i;
      if (arg >= N) FormatError_too_few_arguments();
      if (kinds[arg] != ArgKind::kInt && kinds[arg] != ArgKind::kUint) {
        FormatError_star_argument_is_not_an_integer();
      }
      ++arg;
      after_index = false;
    } else {
      while (i < end && IsDigit(f[i])) ++i;
    }
  };
  while (i < end) {
    if (f[i] != '%') {
      ++i;
      continue;
    }
    ++i;
    while (i < end && (f[i] == '#' || f[i] == '0' || f[i] == '+' || f[i] == '-' || f[i] == ' ')) {
      ++i;
    }
    bool after_index = false;
    parse_index(i, after_index);
    width_or_precision(after_index);
    if (i + 1 < end && f[i] == '.') {
      ++i;
      parse_index(i, after_index);
      width_or_precision(after_index);
    }
    if (!after_index) parse_index(i, after_index);
    if (i >= end) FormatError_missing_verb_at_end();
    char v = f[i++];
    if (v == '%') continue;
    if (std::string_view("vTtbcdoOqxXUeEfFgGspw").find(v) == std::string_view::npos) {
      FormatError_unknown_verb();
    }
    if (arg >= N) FormatError_too_few_arguments();
    if (v == 'w' && kinds[arg] != ArgKind::kError) FormatError_w_argument_is_not_an_error();
    if (v == 'p' && kinds[arg] != ArgKind::kPointer && kinds[arg] != ArgKind::kOther) {
      FormatError_verb_does_not_fit_argument();
    }
    if (!VerbFits(kinds[arg], v)) FormatError_verb_does_not_fit_argument();
    ++arg;
  }
  if (!reordered && arg < N) FormatError_too_many_arguments();
}

}  // namespace internal

// An unchecked format made from a run-time string.
struct RuntimeFormat {
  explicit constexpr RuntimeFormat(std::string_view s) : text(s) {}
  std::string_view text;
};

template <class... A>
class BasicFormat {
 public:
  template <class S>
    requires std::convertible_to<const S&, std::string_view>
  consteval BasicFormat(const S& s) : text_(s) {  // NOLINT: implicit by design
    internal::CheckFormat<sizeof...(A)>(text_, std::array<ArgKind, sizeof...(A)>{KindOf<A>()...});
  }
  constexpr BasicFormat(RuntimeFormat r) : text_(r.text) {}  // NOLINT

  constexpr std::string_view get() const { return text_; }

 private:
  std::string_view text_;
};

// Deduction happens on the arguments only; the format adapts to them.
template <class... A>
using Format = BasicFormat<std::type_identity_t<A>...>;

}  // namespace hov::strfmt

namespace hov {
using strfmt::Format;
}  // namespace hov
