#include "language_server/diff_action/character_diff.h"

#include <utility>

#include "base/errors/errors.h"
#include "utils/truncate/truncate.h"

namespace hov::diff_action {
namespace {

using brm::diff_action_pb::ComboDiffLine;
using brm::diff_action_pb::DiffChangeType;
using brm::diff_action_pb::UnifiedDiffLineType;
constexpr auto kChangeInsert = brm::diff_action_pb::DIFF_CHANGE_TYPE_INSERT;
constexpr auto kChangeDelete = brm::diff_action_pb::DIFF_CHANGE_TYPE_DELETE;
constexpr auto kChangeUnchanged = brm::diff_action_pb::DIFF_CHANGE_TYPE_UNCHANGED;
constexpr auto kLineInsert = brm::diff_action_pb::UNIFIED_DIFF_LINE_TYPE_INSERT;
constexpr auto kLineDelete = brm::diff_action_pb::UNIFIED_DIFF_LINE_TYPE_DELETE;
constexpr auto kLineUnchanged = brm::diff_action_pb::UNIFIED_DIFF_LINE_TYPE_UNCHANGED;

// Predictions are diffed while the user types; a slow diff settles for a coarser one.
constexpr dmp::Options kDifferOptions{absl::Seconds(1)};

DiffChangeType ChangeType(dmp::Operation op) {
  switch (op) {
    case dmp::Operation::kDelete:
      return kChangeDelete;
    case dmp::Operation::kInsert:
      return kChangeInsert;
    case dmp::Operation::kEqual:
      break;
  }
  return kChangeUnchanged;
}

DiffChangeType ChangeType(UnifiedDiffLineType type) {
  switch (type) {
    case kLineInsert:
      return kChangeInsert;
    case kLineDelete:
      return kChangeDelete;
    case kLineUnchanged:
      return kChangeUnchanged;
    default:
      return brm::diff_action_pb::DIFF_CHANGE_TYPE_UNSPECIFIED;
  }
}

CharacterDiff ToCharacterDiff(const dmp::Diffs& diffs) {
  CharacterDiff out;
  out.mutable_changes()->Reserve(static_cast<int>(diffs.size()));
  for (const dmp::Diff& d : diffs) {
    auto* c = out.add_changes();
    c->set_text(d.Utf8());
    c->set_type(ChangeType(d.op));
  }
  return out;
}

bool IsAsciiAlnum(char32_t c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsBoundarySpace(char32_t c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

// The operator characters an edit should not start with.
bool IsOperator(char32_t c) {
  return std::u32string_view(U"+-*/=&|<>!%^").find(c) != std::u32string_view::npos;
}

bool EndsWithBlankLine(std::u32string_view s) {
  return s.ends_with(U"\n\n") || s.ends_with(U"\n\r\n");
}

// Bytes kept from invalid UTF-8 are classified as U+FFFD: not a letter, digit or space.
constexpr bool IsKeptByte(char32_t c) { return c >= 0xDC80 && c <= 0xDCFF; }

}  // namespace

int CustomBoundaryScore(std::u32string_view one, std::u32string_view two) {
  if (one.empty() || two.empty()) return 10;
  const char32_t last = one.back();
  const char32_t first = two.front();
  if (last == ')') return 8;
  if (last == '.' || two.back() == '.') return 0;
  if (last == ']') return 7;
  if (first == '[' || first == '(') return 0;
  if (last == '}') return 7;
  if (first == '{') return 0;
  if (last == ';' || last == '>') return 6;
  if (IsOperator(first)) return 0;  // "<" included
  if ((one == U"\"") != (two == U"\"")) return 0;

  const char32_t c1 = IsKeptByte(last) ? 0xFFFD : last;
  const char32_t c2 = IsKeptByte(first) ? 0xFFFD : first;
  const bool n1 = !IsAsciiAlnum(c1), n2 = !IsAsciiAlnum(c2);
  const bool w1 = n1 && IsBoundarySpace(c1), w2 = n2 && IsBoundarySpace(c2);
  const bool l1 = w1 && (c1 == '\r' || c1 == '\n'), l2 = w2 && (c2 == '\r' || c2 == '\n');
  // Both look at how their text ends, so a blank line right after the cut does not count.
  const bool b1 = l1 && EndsWithBlankLine(one), b2 = l2 && EndsWithBlankLine(two);
  if (b1 || b2) return 5;
  if (l1 || l2) return 4;
  if (n1 && !w1 && w2) return 3;
  if (w1 || w2) return 2;
  if (n1 || n2) return 1;
  return 0;
}

dmp::Diffs DiffCleanupSemanticLosslessCustom(dmp::Diffs diffs) {
  dmp::DiffCleanupSemanticLossless(diffs, CustomBoundaryScore);
  return diffs;
}

CharacterDiff GetCharacterDiff(std::string_view old_text, std::string_view new_text) {
  dmp::Diffs diffs = dmp::DiffMain(old_text, new_text, kDifferOptions);
  dmp::DiffCleanupSemantic(diffs);
  return ToCharacterDiff(diffs);
}

CharacterDiff GetCharacterDiffCustom(std::string_view old_text, std::string_view new_text) {
  return ToCharacterDiff(
      DiffCleanupSemanticLosslessCustom(dmp::DiffMain(old_text, new_text, kDifferOptions)));
}

Result<ComboDiff> GetComboDiff(std::string_view old_text, std::string_view new_text) {
  Result<UnifiedDiff> lines = GetUnifiedDiffSplitFn(old_text, new_text, utils::OsAwareSplitLines);
  if (!lines.ok()) return New("error getting Unified Diff");
  return ConvertUnifiedDiffToComboDiff(SortUnifiedDiff(*lines));
}

Result<ComboDiff> ConvertUnifiedDiffToComboDiff(const UnifiedDiff& diff) {
  ComboDiff out;
  const auto& lines = diff.lines();
  for (int i = 0; i < lines.size();) {
    const auto& line = lines[i];
    if (i + 1 < lines.size()) {
      const auto& next = lines[i + 1];
      const bool del_ins = line.type() == kLineDelete && next.type() == kLineInsert;
      const bool ins_del = line.type() == kLineInsert && next.type() == kLineDelete;
      if (del_ins || ins_del) {
        const auto& deleted = del_ins ? line : next;
        const auto& inserted = del_ins ? next : line;
        const CharacterDiff chars = GetCharacterDiff(deleted.text(), inserted.text());
        ComboDiffLine del_line, ins_line;
        del_line.set_text(deleted.text());
        del_line.set_type(kChangeDelete);
        ins_line.set_text(inserted.text());
        ins_line.set_type(kChangeInsert);
        for (const auto& c : chars.changes()) {
          if (c.type() != kChangeInsert) *del_line.mutable_character_diff()->add_changes() = c;
          if (c.type() != kChangeDelete) *ins_line.mutable_character_diff()->add_changes() = c;
        }
        *out.add_lines() = del_ins ? std::move(del_line) : std::move(ins_line);
        *out.add_lines() = del_ins ? std::move(ins_line) : std::move(del_line);
        i += 2;
        continue;
      }
    }
    ComboDiffLine* l = out.add_lines();
    l->set_text(line.text());
    l->set_type(ChangeType(line.type()));
    auto* c = l->mutable_character_diff()->add_changes();
    c->set_text(line.text());
    c->set_type(l->type());
    ++i;
  }
  return out;
}

}  // namespace hov::diff_action
