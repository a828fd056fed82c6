#include "utils/truncate/truncate.h"

#include <algorithm>

#include "absl/strings/str_cat.h"
#include "base/utf8/utf8.h"

namespace hov::utils {
namespace {

std::string_view CutFromEnd(std::string_view text, int64_t n, bool lines) {
  if (n >= static_cast<int64_t>(text.size())) return text;
  std::string_view k = CutOffEnd(text, n);
  if (!lines) return k;
  if (!(k.size() < text.size() && text[k.size()] == '\n')) {
    size_t nl = k.rfind('\n');
    k = nl == std::string_view::npos ? std::string_view() : k.substr(0, nl);
  }
  if (!k.empty() && k.back() == '\r') k.remove_suffix(1);
  return k;
}

std::string_view CutFromStart(std::string_view text, int64_t n, bool lines) {
  if (n >= static_cast<int64_t>(text.size())) return text;
  std::string_view k = CutOffStart(text, n);
  if (!lines) return k;
  size_t nl = k.find('\n');
  return nl == std::string_view::npos ? std::string_view() : k.substr(nl + 1);
}

std::string Join(std::string_view prefix, std::string_view marker, std::string_view suffix) {
  std::string out;
  for (std::string_view part : {prefix, marker, suffix}) {
    if (part.empty()) continue;
    if (!out.empty()) out.push_back('\n');
    out.append(part);
  }
  return out;
}

}  // namespace

TruncationConfig NewDefaultTruncationConfig(int64_t max_bytes) {
  return TruncationConfig{max_bytes, TruncationPriority::KeepStart, false};
}

TruncationOutput TruncateWithConfig(std::string_view text, const TruncationConfig& config) {
  TruncationOutput out;
  const int64_t len = static_cast<int64_t>(text.size());
  const bool lines = config.cut_on_line_boundary;
  if (config.max_bytes >= len) {
    if (config.priority == TruncationPriority::KeepEnd) {
      out.Suffix = std::string(text);
    } else {
      out.Prefix = std::string(text);
    }
    return out;
  }
  std::string_view prefix, suffix;
  switch (config.priority) {
    case TruncationPriority::KeepEnd:
      suffix = CutFromStart(text, config.max_bytes, lines);
      break;
    case TruncationPriority::KeepBothEnds: {
      int64_t half = config.max_bytes / 2;
      prefix = CutFromEnd(text, half, lines);
      suffix = CutFromStart(text, half, lines);
      break;
    }
    case TruncationPriority::KeepStart:
    default:
      prefix = CutFromEnd(text, config.max_bytes, lines);
      break;
  }
  std::string_view middle = text.substr(prefix.size(), text.size() - suffix.size() - prefix.size());
  out.Prefix = std::string(prefix);
  out.Suffix = std::string(suffix);
  out.num_truncated_bytes = static_cast<int64_t>(middle.size());
  // One line break next to the kept text belongs to the kept line, not to the
  // removed ones: trim it before counting.
  if (middle.starts_with("\r\n")) {
    middle.remove_prefix(2);
  } else if (middle.starts_with("\n")) {
    middle.remove_prefix(1);
  } else if (middle.ends_with("\r\n")) {
    middle.remove_suffix(2);
  } else if (middle.ends_with("\n")) {
    middle.remove_suffix(1);
  }
  out.num_truncated_lines = CountLines(middle);
  return out;
}

std::string TruncationOutput::ToTruncatedBytesString() const {
  std::string marker;
  if (num_truncated_bytes > 0) marker = absl::StrCat("<truncated ", num_truncated_bytes, " bytes>");
  return Join(Prefix, marker, Suffix);
}

std::string TruncationOutput::ToTruncatedLinesString() const {
  std::string marker;
  if (num_truncated_lines > 0) marker = absl::StrCat("<truncated ", num_truncated_lines, " lines>");
  return Join(Prefix, marker, Suffix);
}

std::string_view CutOffEnd(std::string_view text, int64_t n) {
  std::string_view r = text.substr(0, static_cast<size_t>(std::clamp<int64_t>(n, 0, text.size())));
  while (!r.empty() && utf8::DecodeLastRune(r).rune == utf8::kRuneError) r.remove_suffix(1);
  return r;
}

std::string_view CutOffStart(std::string_view text, int64_t n) {
  size_t take = static_cast<size_t>(std::clamp<int64_t>(n, 0, text.size()));
  std::string_view r = text.substr(text.size() - take);
  while (!r.empty() && utf8::DecodeRune(r).rune == utf8::kRuneError) r.remove_prefix(1);
  return r;
}

int64_t CountLines(std::string_view text) {
  return static_cast<int64_t>(std::count(text.begin(), text.end(), '\n')) + 1;
}

std::vector<std::string_view> OsAwareSplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t pos = 0;
  while (true) {
    size_t nl = text.find('\n', pos);
    std::string_view line =
        text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  return lines;
}

std::pair<int64_t, int64_t> FindLineRangeOffsets(std::string_view buf, int64_t start_line,
                                                 int64_t end_line) {
  int64_t start = 0;
  int64_t end = static_cast<int64_t>(buf.size());
  int64_t line = 0;
  for (size_t i = 0; i < buf.size(); ++i) {
    if (buf[i] != '\n') continue;
    if (line == start_line - 1) start = static_cast<int64_t>(i) + 1;
    if (line == end_line) {
      end = static_cast<int64_t>(i);
      break;
    }
    ++line;
  }
  return {start, end};
}

}  // namespace hov::utils
