#include "language_server/diff_action/line_diff.h"

#include <algorithm>
#include <utility>

#include "base/strconv/strconv.h"
#include "base/strfmt/strfmt.h"
#include "language_server/diff_action/diff/diff.h"
#include "re2/re2.h"
#include "schema/enum_text.h"

namespace hov::diff_action {
namespace {

using brm::diff_action_pb::UnifiedDiffLineType;
using Line = UnifiedDiff::UnifiedDiffLine;
constexpr auto kInsert = brm::diff_action_pb::UNIFIED_DIFF_LINE_TYPE_INSERT;
constexpr auto kDelete = brm::diff_action_pb::UNIFIED_DIFF_LINE_TYPE_DELETE;
constexpr auto kUnchanged = brm::diff_action_pb::UNIFIED_DIFF_LINE_TYPE_UNCHANGED;
constexpr auto kUnspecified = brm::diff_action_pb::UNIFIED_DIFF_LINE_TYPE_UNSPECIFIED;

constexpr std::string_view kNoNewline = "\\ No newline at end of file";

void AddLine(UnifiedDiff& d, std::string_view text, UnifiedDiffLineType type) {
  Line* l = d.add_lines();
  l->set_text(std::string(text));
  l->set_type(type);
}

const RE2& HunkHeader() {
  static const RE2 re(R"(^@@ -(\d+),(\d+) \+(\d+),(\d+) @@.*$)");
  return re;
}

std::string Join(const std::vector<std::string_view>& parts) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out.push_back('\n');
    out.append(parts[i]);
  }
  return out;
}

std::string JoinSide(const UnifiedDiff* diff, UnifiedDiffLineType excluded) {
  std::string out;
  if (diff == nullptr) return out;
  bool first = true;
  for (const Line& l : diff->lines()) {
    if (l.type() == excluded) continue;
    if (!first) out.push_back('\n');
    first = false;
    out.append(l.text());
  }
  return out;
}

}  // namespace

std::vector<std::string_view> NewlineSplit(std::string_view text) {
  std::vector<std::string_view> out;
  size_t start = 0;
  for (;;) {
    const size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      out.push_back(text.substr(start));
      return out;
    }
    out.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
}

Result<std::vector<UnifiedDiffHunk>> ParseRawDiffSplitFn(std::string_view text, SplitFn split) {
  std::vector<UnifiedDiffHunk> hunks;
  if (text.empty()) return hunks;
  const std::vector<std::string_view> pieces = split(text);
  bool open = false;
  UnifiedDiffHunk cur;
  std::vector<std::string_view> body;
  auto close = [&] {
    if (!open) return;
    cur.raw_diff = Join(body);
    hunks.push_back(std::move(cur));
    cur = UnifiedDiffHunk{};
    body.clear();
    open = false;
  };
  for (size_t i = 3; i < pieces.size(); ++i) {
    const std::string_view p = pieces[i];
    if (p.empty()) continue;
    std::string nums[4];
    if (RE2::FullMatch(re2::StringPiece(p.data(), p.size()), HunkHeader(), &nums[0], &nums[1],
                       &nums[2], &nums[3])) {
      close();
      int64_t* fields[4] = {&cur.from_file_start_line, &cur.from_file_num_lines, &cur.to_file_start_line,
                            &cur.to_file_num_lines};
      for (int k = 0; k < 4; ++k) {
        HOV_ASSIGN_OR_RETURN(*fields[k], strconv::ParseInt(nums[k], 10, 64));
      }
      open = true;
      continue;
    }
    if (open) body.push_back(p);
  }
  close();
  return hunks;
}

Result<UnifiedDiff> GetUnifiedDiffSplitFn(std::string_view old_text, std::string_view new_text,
                                          SplitFn split) {
  UnifiedDiff out;
  if (old_text.empty() && new_text.empty()) return out;
  if (old_text.empty()) {
    for (std::string_view p : split(new_text)) AddLine(out, p, kInsert);
    return out;
  }
  const std::string text = diff::Diff("", old_text, "", new_text);
  Result<std::vector<UnifiedDiffHunk>> hunks = ParseRawDiffSplitFn(text, split);
  if (!hunks.ok()) return hunks.error();
  const std::vector<std::string_view> old_lines = split(old_text);
  const auto n = static_cast<int64_t>(old_lines.size());
  int64_t cursor = 0;
  for (const UnifiedDiffHunk& h : *hunks) {
    for (; cursor < std::min(h.from_file_start_line - 1, n); ++cursor) {
      AddLine(out, old_lines[cursor], kUnchanged);
    }
    for (std::string_view p : split(h.raw_diff)) {
      if (p == kNoNewline || p.empty()) continue;
      switch (p[0]) {
        case ' ':
          AddLine(out, p.substr(1), kUnchanged);
          break;
        case '+':
          AddLine(out, p.substr(1), kInsert);
          break;
        case '-':
          AddLine(out, p.substr(1), kDelete);
          break;
        default:
          break;
      }
    }
    // Hunk headers come from our own diff text, but keep the cursor inside the old lines
    // whatever they say.
    cursor = std::clamp<int64_t>(h.from_file_start_line + h.from_file_num_lines - 1, 0, n);
  }
  for (; cursor < n; ++cursor) AddLine(out, old_lines[cursor], kUnchanged);
  return out;
}

Result<UnifiedDiff> GetUnifiedDiffNewlineSplit(std::string_view old_text,
                                               std::string_view new_text) {
  return GetUnifiedDiffSplitFn(old_text, new_text, NewlineSplit);
}

std::string UnifiedDiffToNewString(const UnifiedDiff* diff) { return JoinSide(diff, kDelete); }
std::string UnifiedDiffToOldString(const UnifiedDiff* diff) { return JoinSide(diff, kInsert); }

UnifiedDiff SortUnifiedDiff(const UnifiedDiff& diff) {
  UnifiedDiff out;
  std::vector<const Line*> ins, del;
  auto flush = [&] {
    size_t ic = 0, dc = 0;
    for (size_t i = 0; i < ins.size(); ++i) {
      for (size_t f = dc; f < del.size(); ++f) {
        if (del[f]->text() != ins[i]->text()) continue;
        for (; ic < i; ++ic) *out.add_lines() = *ins[ic];
        for (; dc < f; ++dc) *out.add_lines() = *del[dc];
        AddLine(out, ins[i]->text(), kUnchanged);
        ic = i + 1;
        dc = f + 1;
        break;
      }
    }
    for (; ic < ins.size(); ++ic) *out.add_lines() = *ins[ic];
    for (; dc < del.size(); ++dc) *out.add_lines() = *del[dc];
    ins.clear();
    del.clear();
  };
  for (const Line& l : diff.lines()) {
    switch (l.type()) {
      case kInsert:
        ins.push_back(&l);
        break;
      case kDelete:
        del.push_back(&l);
        break;
      case kUnchanged:
        flush();
        *out.add_lines() = l;
        break;
      default:
        break;
    }
  }
  flush();
  return out;
}

std::vector<UnifiedDiff> SplitDiffByUnchangedLines(const UnifiedDiff& diff) {
  std::vector<UnifiedDiff> out;
  UnifiedDiff cur;
  bool prev_unchanged = true;
  for (const Line& l : diff.lines()) {
    const bool unchanged = l.type() == kUnchanged;
    if (unchanged != prev_unchanged && cur.lines_size() > 0) {
      out.push_back(std::move(cur));
      cur = UnifiedDiff{};
    }
    prev_unchanged = unchanged;
    *cur.add_lines() = l;
  }
  if (cur.lines_size() > 0) out.push_back(std::move(cur));
  return out;
}

std::vector<DiffBlock> UnifiedDiffToSequentialDiffBlocks(const UnifiedDiff& diff, int context,
                                                         bool merge_first) {
  struct ChunkIndex {
    int64_t start_idx, end_idx;  // inclusive
  };
  const int64_t n = diff.lines_size();
  std::vector<ChunkIndex> runs;
  for (int64_t i = 0; i < n; ++i) {
    if (diff.lines(i).type() == kUnchanged) continue;
    if (!runs.empty() && runs.back().end_idx == i - 1) {
      runs.back().end_idx = i;
    } else {
      runs.push_back({i, i});
    }
  }
  std::vector<DiffBlock> blocks;
  if (runs.empty()) return blocks;
  auto widen = [&](ChunkIndex& c) {
    c.start_idx = std::max<int64_t>(0, c.start_idx - context);
    c.end_idx = std::min<int64_t>(n - 1, c.end_idx + context);
  };
  if (!merge_first) {
    for (ChunkIndex& c : runs) widen(c);
  }
  std::vector<ChunkIndex> merged;
  ChunkIndex cur = runs[0];
  for (size_t k = 1; k < runs.size(); ++k) {
    if (runs[k].start_idx - cur.end_idx <= context) {
      cur.end_idx = runs[k].end_idx;
    } else {
      merged.push_back(cur);
      cur = runs[k];
    }
  }
  merged.push_back(cur);
  if (merge_first) {
    for (ChunkIndex& c : merged) widen(c);
  }
  int64_t deleted_before = 0;
  for (const ChunkIndex& c : merged) {
    DiffBlock b;
    int64_t unchanged = 0, deleted = 0;
    for (int64_t i = c.start_idx; i <= c.end_idx; ++i) {
      const Line& l = diff.lines(i);
      if (l.type() == kUnchanged) ++unchanged;
      if (l.type() == kDelete) ++deleted;
      *b.mutable_unified_diff()->add_lines() = l;
    }
    b.set_start_line(static_cast<int32_t>(c.start_idx - deleted_before));
    b.set_end_line(static_cast<int32_t>(c.start_idx - deleted_before + unchanged + deleted));
    deleted_before += deleted;
    blocks.push_back(std::move(b));
  }
  return blocks;
}

Result<std::string> ApplyDiffBlock(std::string_view text, const DiffBlock* block) {
  if (block == nullptr || !block->has_unified_diff()) return std::string(text);
  const std::vector<std::string_view> lines = NewlineSplit(text);
  const auto n = static_cast<int64_t>(lines.size());
  const int64_t start = block->start_line(), end = block->end_line();
  if (n < start) return Errorf("invalid start line %v vs length %v", start, n);
  // Negative lines are never produced here; read them as 0 rather than index before the text.
  const int64_t s = std::max<int64_t>(start, 0);
  std::string out;
  for (int64_t i = 0; i < s; ++i) {
    out.append(lines[i]);
    out.push_back('\n');
  }
  out.append(UnifiedDiffToNewString(&block->unified_diff()));
  for (int64_t i = std::max<int64_t>(end, 0); i < n; ++i) {
    out.push_back('\n');
    out.append(lines[i]);
  }
  return out;
}

namespace {

// One hunk being assembled by FormatDiffBlockAsString.
struct DiffChunk {
  int max_unchanged_lines;
  int64_t initial_start_line, initial_end_line, final_end_line;
  bool in_leading_unchanged_lines = true;
  std::vector<const Line*> leading_unchanged_lines, diff_lines, trailing_unchanged_lines;

  DiffChunk(int max, int64_t start)
      : max_unchanged_lines(max), initial_start_line(start), initial_end_line(start),
        final_end_line(start) {}

  void AddChange(const Line* l) {
    in_leading_unchanged_lines = false;
    diff_lines.insert(diff_lines.end(), trailing_unchanged_lines.begin(),
                     trailing_unchanged_lines.end());
    trailing_unchanged_lines.clear();
    diff_lines.push_back(l);
  }

  bool ShouldClose() const {
    return max_unchanged_lines >= 0 && !diff_lines.empty() &&
           static_cast<int64_t>(trailing_unchanged_lines.size()) > max_unchanged_lines;
  }

  void ToLines(std::vector<std::string>& out) {
    if (max_unchanged_lines >= 0) {
      if (diff_lines.empty()) return;
      const auto m = static_cast<size_t>(max_unchanged_lines);
      if (leading_unchanged_lines.size() > m) {
        const size_t drop = leading_unchanged_lines.size() - m;
        leading_unchanged_lines.erase(leading_unchanged_lines.begin(),
                                    leading_unchanged_lines.begin() + drop);
        initial_start_line += static_cast<int64_t>(drop);
      }
      if (trailing_unchanged_lines.size() > m) {
        const auto drop = static_cast<int64_t>(trailing_unchanged_lines.size() - m);
        trailing_unchanged_lines.resize(m);
        initial_end_line -= drop;
        final_end_line -= drop;
      }
    }
    out.push_back(Sprintf("@@ -%d,%d +%d,%d @@", initial_start_line + 1,
                          initial_end_line - initial_start_line, initial_start_line + 1,
                          final_end_line - initial_start_line));
    for (const auto* list : {&leading_unchanged_lines, &diff_lines, &trailing_unchanged_lines}) {
      for (const Line* l : *list) {
        const char prefix = l->type() == kInsert ? '+' : l->type() == kDelete ? '-' : ' ';
        out.push_back(std::string(1, prefix) + l->text());
      }
    }
  }
};

}  // namespace

Result<std::string> FormatDiffBlockAsString(const DiffBlock* block, int max_unchanged) {
  if (block == nullptr || !block->has_unified_diff()) return std::string();
  std::vector<DiffChunk> done;
  DiffChunk cur(max_unchanged, block->start_line());
  for (const Line& l : block->unified_diff().lines()) {
    switch (l.type()) {
      case kInsert:
        ++cur.final_end_line;
        cur.AddChange(&l);
        break;
      case kDelete:
        ++cur.initial_end_line;
        cur.AddChange(&l);
        break;
      case kUnchanged:
        ++cur.initial_end_line;
        ++cur.final_end_line;
        (cur.in_leading_unchanged_lines ? cur.leading_unchanged_lines : cur.trailing_unchanged_lines)
            .push_back(&l);
        break;
      default:
        return Errorf("unknown line type: %v", schema::EnumText(l.type()));
    }
    if (cur.ShouldClose()) {
      const int64_t next = cur.initial_end_line;
      done.push_back(std::move(cur));
      cur = DiffChunk(max_unchanged, next);
    }
  }
  done.push_back(std::move(cur));
  std::vector<std::string> lines;
  for (DiffChunk& c : done) c.ToLines(lines);
  return Join(std::vector<std::string_view>(lines.begin(), lines.end()));
}

}  // namespace hov::diff_action
