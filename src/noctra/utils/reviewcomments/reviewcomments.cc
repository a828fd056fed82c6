#include "noctra/utils/reviewcomments/reviewcomments.h"

#include <deque>
#include <map>
#include <string_view>

#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "base/strfmt/strfmt.h"
#include "noctra_pb/noctra.pb.h"

namespace hov::noctra::utils {
namespace {

namespace pb = brm::trevoxa_common_pb;

constexpr char kBlockSep[] = "\n\n";
constexpr char kEllipsis[] = "\u2026";

struct ArtifactNotes {
  // Whole-artifact lines are put in front of selection entries whatever the comment order, so
  // the model reads the verdict on the document before the detailed remarks.
  std::deque<std::string> lines;
  std::string_view title;
};

pb::ArtifactApprovalStatus ApprovalOf(const pb::ArtifactComment& c) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  return c.approval_status();
#pragma GCC diagnostic pop
}

void AppendQuoted(std::string& out, const std::string& s) {
  // The user's words go in verbatim: escaping would change what the model reads.
  absl::StrAppend(&out, "\"", s, "\"");
}

void AddFullFile(const pb::ArtifactComment& c, std::vector<pb::Media>& media, ArtifactNotes& notes) {
  std::string level;
  const pb::ArtifactFullFileTarget& target = c.full_file();
  if (target.has_media() || !c.comment().empty()) {
    level = "Artifact level comment";
    if (target.has_media()) {
      strfmt::Append(level, " (referencing image %d)", media.size());
      media.push_back(target.media());
    }
    if (!c.comment().empty()) {
      level += ": ";
      AppendQuoted(level, c.comment());
    }
  }
  // The empty artifact-level line is kept on purpose: it leaves a paragraph after an approval.
  notes.lines.push_front(std::move(level));
  switch (ApprovalOf(c)) {
    case pb::ARTIFACT_APPROVAL_STATUS_APPROVED:
      notes.lines.emplace_front("The user has approved this document.");
      break;
    case pb::ARTIFACT_APPROVAL_STATUS_REQUESTED_CHANGES:
      notes.lines.emplace_front("The user has requested changes to this document.");
      break;
    default:
      break;
  }
}

void AddSelections(const pb::ArtifactComment& c, std::vector<pb::Media>& media,
                   ArtifactNotes& notes) {
  std::string entry = "Selection:\n";
  for (const pb::ArtifactSelection& sel : c.selections().selections()) {
    if (sel.has_text_selection()) {
      const pb::TextSelection& t = sel.text_selection();
      if (t.has_before_text() && !t.before_text().empty()) {
        absl::StrAppend(&entry, "Text before the selection: ", kEllipsis, t.before_text(), "\n");
      }
      absl::StrAppend(&entry, ">", t.content(), "\n");
      if (t.has_after_text() && !t.after_text().empty()) {
        absl::StrAppend(&entry, "Text after the selection: ", t.after_text(), kEllipsis, "\n");
      }
    } else if (sel.has_image_selection() && sel.image_selection().has_cropped_media()) {
      strfmt::Append(entry, ">Image: %d\n", media.size());
      media.push_back(sel.image_selection().cropped_media());
    }
  }
  entry += "\nComment: ";
  AppendQuoted(entry, c.comment());
  notes.lines.push_back(std::move(entry));
}

std::string ArtifactBlock(const google::protobuf::RepeatedPtrField<pb::ArtifactComment>& comments,
                          std::vector<pb::Media>& media) {
  // Keyed by URI so artifacts come out in byte order of their URIs.
  std::map<std::string_view, ArtifactNotes> by_uri;
  for (const pb::ArtifactComment& c : comments) {
    if (c.artifact_uri().empty()) continue;
    if (c.has_page_title() && !c.page_title().empty()) {
      ArtifactNotes& notes = by_uri[c.artifact_uri()];
      if (notes.title.empty()) notes.title = c.page_title();
    }
    switch (c.scope_case()) {
      case pb::ArtifactComment::kFullFile:
        AddFullFile(c, media, by_uri[c.artifact_uri()]);
        break;
      case pb::ArtifactComment::kSelections:
        AddSelections(c, media, by_uri[c.artifact_uri()]);
        break;
      default:
        break;
    }
  }
  std::string out;
  for (const auto& [uri, notes] : by_uri) {
    if (notes.lines.empty()) continue;  // only a title was seen for it
    if (!out.empty()) out += kBlockSep;
    out += "Comments on artifact URI: ";
    out += uri;
    if (!notes.title.empty()) strfmt::Append(out, " (page title: %q)", notes.title);
    for (const std::string& line : notes.lines) absl::StrAppend(&out, kBlockSep, line);
  }
  return out;
}

void AppendSelectionCode(std::string& out, const pb::TextSelection& s) {
  absl::StrAppend(&out, "\n```\n", s.content(), "\n```");
}

std::string FileDiffBlock(const google::protobuf::RepeatedPtrField<pb::FileDiffComment>& comments) {
  std::string out =
      "The user has left some comments on the file diffs.\n"
      "Although you cannot read the original version of the file, the relevant contents that "
      "they have selected are provided below.\n"
      "Please respond to the user and take whatever actions they ask you to.";
  for (const pb::FileDiffComment& fc : comments) {
    strfmt::Append(out, "\n\nComments on the file diff %s.", fc.file_uri());
    for (const pb::DiffCommentInfo& info : fc.diff_comment_infos()) {
      strfmt::Append(out, "\n\nThe user's comment was: %s", info.comment());
      if (info.has_original_selection()) {
        const pb::TextSelection& s = info.original_selection();
        strfmt::Append(out,
                       "\nThe user commented on the original version of the code."
                       "\nThey commented between lines %d and %d, which had the below contents.",
                       s.start_line(), s.end_line());
        AppendSelectionCode(out, s);
      }
      if (info.has_modified_selection()) {
        const pb::TextSelection& s = info.modified_selection();
        strfmt::Append(out,
                       "\nThe user commented on the modified version of the code."
                       "\nThey commented between lines %d and %d, which has the below contents.",
                       s.start_line(), s.end_line());
        AppendSelectionCode(out, s);
      }
    }
  }
  return out;
}

std::string FileBlock(const google::protobuf::RepeatedPtrField<pb::FileComment>& comments,
                      std::vector<pb::Media>& media) {
  std::string out =
      "The user has left some comments on their files.\n"
      "Please respond to the user and take whatever actions they ask you to.";
  for (const pb::FileComment& fc : comments) {
    strfmt::Append(out, "\n\nComments on the file %s.", fc.file_uri());
    for (const pb::FileCommentInfo& info : fc.file_comment_infos()) {
      strfmt::Append(out, "\n\nThe user's comment was: %s", info.comment());
      if (info.has_selection()) {
        const pb::TextSelection& s = info.selection();
        strfmt::Append(out,
                       "\nThe user commented between lines %d and %d, which has the below "
                       "contents.",
                       s.start_line(), s.end_line());
        AppendSelectionCode(out, s);
      }
      if (info.has_image_selection() && info.image_selection().has_cropped_media()) {
        strfmt::Append(out,
                       "\nThe user commented on a region of the image. The selected region is "
                       "attached as image %d.",
                       media.size());
        media.push_back(info.image_selection().cropped_media());
      }
    }
  }
  return out;
}

}  // namespace

RenderedReviewComments RenderReviewComments(const brm::noctra_pb::NoctraStepUserInput& input) {
  RenderedReviewComments r;
  std::vector<std::string> blocks;
  if (!input.artifact_comments().empty()) {
    blocks.push_back(ArtifactBlock(input.artifact_comments(), r.media));
  }
  if (!input.file_diff_comments().empty()) {
    blocks.push_back(FileDiffBlock(input.file_diff_comments()));
  }
  if (!input.file_comments().empty()) {
    blocks.push_back(FileBlock(input.file_comments(), r.media));
  }
  r.text = absl::StrJoin(blocks, kBlockSep);
  return r;
}

}  // namespace hov::noctra::utils
