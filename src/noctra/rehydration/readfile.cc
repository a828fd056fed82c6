// Undoing the formatting the file-read tool puts around a file's text (header line, notes, hook
// notice, line numbers), and reading a skill's front matter from such a result.
#include <string>
#include <string_view>
#include <vector>

#include "noctra/core/tools_pb/tools.pb.h"
#include "noctra/rehydration/internal.h"
#include "noctra/rehydration/rehydration.h"
#include "utils/workflowparse/workflowparse.h"

namespace hov::rehydration {

namespace {

constexpr std::string_view kHookNotice = "A pre-tool hook changed ";
constexpr std::string_view kEmptyFile = "File is empty";
constexpr std::string_view kBinaryFile = "Showing binary file ";
constexpr std::string_view kShowingLines = "Showing lines ";
constexpr std::string_view kPartialRead = "Partial read (lines ";
constexpr std::string_view kFromFirstByte = "). Showing bytes 0-";
constexpr std::string_view kSkillWarning = "Warning: Partial read of SKILL.md";
constexpr std::string_view kNoNewline = "\n(no newline at end of file)";

bool StartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool Contains(std::string_view s, std::string_view p) { return s.find(p) != s.npos; }

// Drops a leading hook notice; false when what remains is known to hold no file text.
bool DropNoticeAndEmpty(std::string_view& text) {
  if (StartsWith(text, kHookNotice)) {
    if (size_t i = text.find("\n\n"); i != text.npos) text.remove_prefix(i + 2);
  }
  return !(text == kEmptyFile || StartsWith(text, kBinaryFile));
}

// Splits off the first line; false when there is no line feed.
bool SplitFirstLine(std::string_view& text, std::string_view* first) {
  size_t i = text.find('\n');
  if (i == text.npos) return false;
  if (first != nullptr) *first = text.substr(0, i);
  text.remove_prefix(i + 1);
  return true;
}

// Drops the skill-file warning line and the end note; false when the warning has no line feed.
bool DropWarningAndEndNote(std::string_view& text) {
  if (StartsWith(text, kSkillWarning) && !SplitFirstLine(text, nullptr)) return false;
  if (text.size() >= kNoNewline.size() &&
      text.substr(text.size() - kNoNewline.size()) == kNoNewline) {
    text.remove_suffix(kNoNewline.size());
  }
  return true;
}

std::vector<std::string_view> Lines(std::string_view s) {
  std::vector<std::string_view> out;
  while (true) {
    size_t i = s.find('\n');
    if (i == s.npos) break;
    out.push_back(s.substr(0, i));
    s.remove_prefix(i + 1);
  }
  out.push_back(s);
  return out;
}

std::string_view TrimCR(std::string_view s) {
  while (!s.empty() && s.back() == '\r') s.remove_suffix(1);
  return s;
}

}  // namespace

std::string StripReadFileFormatting(std::string_view text) {
  if (!DropNoticeAndEmpty(text)) return "";
  bool force = false;
  bool partial = StartsWith(text, kPartialRead);
  if (partial || StartsWith(text, kShowingLines)) {
    std::string_view header;
    if (!SplitFirstLine(text, &header)) return "";
    // A range that starts inside a line shows that line's tail without a number.
    force = partial && !Contains(header, kFromFirstByte);
  }
  if (!DropWarningAndEndNote(text)) return "";
  if (text.empty()) return "";
  std::vector<std::string_view> lines = Lines(text);
  if (internal::StripLineNumberPrefix(lines[0]).second || force) {
    bool changed = false;
    for (auto& line : lines) {
      auto [stripped, ok] = internal::StripLineNumberPrefix(line);
      if (ok) {
        line = stripped;
        changed = true;
      }
    }
    if (changed) {
      std::string out;
      out.reserve(text.size());
      for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out += '\n';
        out += lines[i];
      }
      return out;
    }
  }
  return std::string(text);
}

namespace internal {

std::pair<std::string_view, bool> StripLineNumberPrefix(std::string_view line) {
  size_t digits = 0;
  while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') ++digits;
  if (digits == 0 || digits == line.size() || line[digits] != ':') return {line, false};
  std::string_view rest = line.substr(digits + 1);
  if (rest.empty() || rest == "\r") return {rest, true};
  if (rest[0] == '\t') return {rest, true};
  if (rest[0] == ' ') return {rest.substr(1), true};
  return {line, false};
}

std::string ExtractLeadingSkillFrontmatter(std::string_view text) {
  if (!DropNoticeAndEmpty(text)) return "";
  if (StartsWith(text, kPartialRead)) {
    std::string_view header;
    // A read that does not start at the top of the file has no front matter.
    if (!SplitFirstLine(text, &header) || !Contains(header, kFromFirstByte)) return "";
  } else if (StartsWith(text, kShowingLines)) {
    if (!SplitFirstLine(text, nullptr)) return "";
  }
  if (!DropWarningAndEndNote(text)) return "";
  std::string_view first;
  if (!SplitFirstLine(text, &first)) return "";
  bool numbered = StripLineNumberPrefix(first).second;
  if (numbered) {
    if (!StartsWith(first, "1:")) return "";
    first = StripLineNumberPrefix(first).first;
  }
  if (TrimCR(first) != "---") return "";
  std::string block = "---\n";
  for (std::string_view line : Lines(text)) {
    if (numbered) {
      auto [stripped, ok] = StripLineNumberPrefix(line);
      if (!ok) return "";
      line = stripped;
    }
    block += line;
    block += '\n';
    if (TrimCR(line) == "---") return block;
  }
  return "";
}

std::unique_ptr<brm::noctra_pb::SkillMetadata> SkillMetadataFromReadFile(
    const brm::noctra::core::tools::ReadFile& payload, std::string_view text) {
  if (!IsSkillFile(payload.path()) || payload.start_line() > 1) return nullptr;
  std::string block = ExtractLeadingSkillFrontmatter(text);
  if (block.empty()) return nullptr;
  auto wf = workflowparse::ParseWorkflowContent(block);
  if (!wf.ok() || wf->Name.empty()) return nullptr;
  auto md = std::make_unique<brm::noctra_pb::SkillMetadata>();
  md->set_name(wf->Name);
  md->set_description(wf->Description);
  md->set_publisher(wf->Metadata.Publisher);
  md->set_version(wf->Metadata.Version);
  md->set_icon(wf->Metadata.Icon);
  return md;
}

}  // namespace internal
}  // namespace hov::rehydration
