// The project's printf-style formatter, with Go's verbs, flags and texts.
//
//   std::string s = hov::Sprintf("%s: %d files, %q", name, n, path);
//
// Verbs: %v %+v %#v %T %s %q %d %x %X %o %O %b %c %U %t %p %e %E %f %F %g %G %w %%; flags
// + - # 0 space; width and precision, also as `*` arguments; explicit argument indexes %[n]d.
// Literal formats are checked at compile time (see format_string.h). SprintfV takes a format
// known only at run time and reports mistakes in the output the way Go does:
// "%!d(string=x)", "%!v(MISSING)", "%!(EXTRA int=1)", "%!(BADWIDTH)", "%!(NOVERB)".
//
// %w (allowed only with error arguments) prints like %v here; in hov::Errorf it also records the
// error as a cause.
//
// Customise a type with an ADL-found `void FormatValue(hov::strfmt::State&, const T&, char verb)`
// or a `std::string String() const` member (used by %v %s %q %x %X), and `GoString()` for %#v.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "base/strfmt/format_string.h"
#include "base/strfmt/formatters.h"
#include "base/strfmt/kinds.h"
#include "base/strfmt/state.h"
#include "base/strfmt/type_name.h"

namespace hov {

namespace strfmt {

// Appends the formatted text to `out`. When `wrapped` is not null, the indexes of the arguments
// consumed by %w are appended to it (in format order).
void AppendV(std::string& out, std::string_view format, std::span<const FmtArg> args,
             std::vector<int>* wrapped = nullptr);

template <class... A>
void Append(std::string& out, Format<A...> f, const A&... args) {
  if constexpr (sizeof...(A) == 0) {
    AppendV(out, f.get(), {});
  } else {
    const FmtArg list[] = {MakeArg<A>(args)...};
    AppendV(out, f.get(), list);
  }
}

}  // namespace strfmt

template <class... A>
std::string Sprintf(strfmt::Format<A...> f, const A&... args) {
  std::string out;
  strfmt::Append<A...>(out, f, args...);
  return out;
}

// Formats with a format string known only at run time; mistakes show up as Go's markers.
std::string SprintfV(std::string_view format, std::span<const strfmt::FmtArg> args);

// Convenience for SprintfV with typed arguments.
template <class... A>
std::string SprintfRuntime(std::string_view format, const A&... args) {
  if constexpr (sizeof...(A) == 0) {
    return SprintfV(format, {});
  } else {
    const strfmt::FmtArg list[] = {strfmt::MakeArg<A>(args)...};
    return SprintfV(format, list);
  }
}

// Go's fmt.Sprint: operands formatted with %v, a space between operands when neither side is a
// string.
std::string SprintV(std::span<const strfmt::FmtArg> args);
template <class... A>
std::string Sprint(const A&... args) {
  if constexpr (sizeof...(A) == 0) {
    return std::string();
  } else {
    const strfmt::FmtArg list[] = {strfmt::MakeArg<A>(args)...};
    return SprintV(list);
  }
}

// Go's fmt.Sprintln: operands formatted with %v, always separated by spaces, newline at the end.
std::string SprintlnV(std::span<const strfmt::FmtArg> args);
template <class... A>
std::string Sprintln(const A&... args) {
  if constexpr (sizeof...(A) == 0) {
    return "\n";
  } else {
    const strfmt::FmtArg list[] = {strfmt::MakeArg<A>(args)...};
    return SprintlnV(list);
  }
}

using strfmt::FmtArg;

}  // namespace hov
