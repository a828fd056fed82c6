// Formatted output to a writer.
#pragma once

#include "base/io/io.h"
#include "base/strfmt/strfmt.h"

namespace hov {

// Formats like Sprintf and writes the text to w in one Write. Returns the bytes written or the
// writer's error (callers that cannot act on a failed write may ignore it).
template <class... A>
Result<size_t> Fprintf(io::Writer& w, strfmt::Format<A...> f, const A&... args) {
  std::string out;
  strfmt::Append<A...>(out, f, args...);
  return w.Write(out);
}

// Formats a run-time format (mistakes show as "%!verb(...)" markers) and writes it.
inline Result<size_t> FprintfV(io::Writer& w, std::string_view format,
                               std::span<const strfmt::FmtArg> args) {
  return w.Write(SprintfV(format, args));
}

// Fprint / Fprintln: operands formatted as Sprint / Sprintln do.
template <class... A>
Result<size_t> Fprint(io::Writer& w, const A&... args) {
  return w.Write(Sprint(args...));
}
template <class... A>
Result<size_t> Fprintln(io::Writer& w, const A&... args) {
  return w.Write(Sprintln(args...));
}

}  // namespace hov
