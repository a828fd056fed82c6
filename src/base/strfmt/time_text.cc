// Go's texts for durations and times.
#include <cstdint>
#include <limits>

#include "absl/time/time.h"
#include "base/strfmt/strfmt.h"

namespace hov::strfmt {
namespace {

// Writes the fraction of v/10^prec into the tail of buf ending at w, omitting trailing zeros
// (and the point when the fraction is 0). Returns the new start and v/10^prec.
int FmtFrac(char* buf, int w, uint64_t& v, int prec) {
  bool print = false;
  for (int i = 0; i < prec; ++i) {
    int digit = static_cast<int>(v % 10);
    print = print || digit != 0;
    if (print) buf[--w] = static_cast<char>('0' + digit);
    v /= 10;
  }
  if (print) buf[--w] = '.';
  return w;
}

int FmtInt(char* buf, int w, uint64_t v) {
  if (v == 0) {
    buf[--w] = '0';
  } else {
    while (v > 0) {
      buf[--w] = static_cast<char>('0' + v % 10);
      v /= 10;
    }
  }
  return w;
}

}  // namespace

void AppendDuration(std::string& out, absl::Duration d) {
  // Go's Duration is int64 nanoseconds; larger values (and infinities) saturate.
  int64_t ns = absl::ToInt64Nanoseconds(d);
  char buf[32];
  int w = sizeof(buf);
  uint64_t u = static_cast<uint64_t>(ns);
  bool neg = ns < 0;
  if (neg) u = ~u + 1;
  if (u < 1000000000ULL) {
    int prec = 0;
    buf[--w] = 's';
    --w;
    if (u == 0) {
      out += "0s";
      return;
    } else if (u < 1000ULL) {
      prec = 0;
      buf[w] = 'n';
    } else if (u < 1000000ULL) {
      prec = 3;
      // U+00B5 MICRO SIGN, as Go writes it.
      buf[w] = '\xB5';
      buf[--w] = '\xC2';
    } else {
      prec = 6;
      buf[w] = 'm';
    }
    w = FmtFrac(buf, w, u, prec);
    w = FmtInt(buf, w, u);
  } else {
    buf[--w] = 's';
    w = FmtFrac(buf, w, u, 9);
    w = FmtInt(buf, w, u % 60);
    u /= 60;
    if (u > 0) {
      buf[--w] = 'm';
      w = FmtInt(buf, w, u % 60);
      u /= 60;
      if (u > 0) {
        buf[--w] = 'h';
        w = FmtInt(buf, w, u);
      }
    }
  }
  if (neg) buf[--w] = '-';
  out.append(buf + w, sizeof(buf) - w);
}

std::string FormatDuration(absl::Duration d) {
  std::string s;
  AppendDuration(s, d);
  return s;
}

std::string FormatTime(absl::Time t) {
  return absl::FormatTime("%Y-%m-%d %H:%M:%E*S %z %Z", t, absl::LocalTimeZone());
}

}  // namespace hov::strfmt
