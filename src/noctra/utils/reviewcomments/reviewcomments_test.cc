#include "noctra/utils/reviewcomments/reviewcomments.h"

#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "noctra_pb/noctra.pb.h"

namespace hov::noctra::utils {
namespace {

using brm::noctra_pb::NoctraStepUserInput;

NoctraStepUserInput Input(const std::string& text) {
  NoctraStepUserInput in;
  EXPECT_TRUE(google::protobuf::TextFormat::ParseFromString(text, &in)) << text;
  return in;
}

std::vector<std::string> MediaUris(const RenderedReviewComments& r) {
  std::vector<std::string> uris;
  for (const auto& m : r.media) uris.push_back(m.uri());
  return uris;
}

TEST(RenderReviewComments, NoCommentsGiveNothing) {
  RenderedReviewComments r = RenderReviewComments(Input("user_response: 'hi'"));
  EXPECT_EQ(r.text, "");
  EXPECT_TRUE(r.media.empty());
}

// Image numbers run across the artifact and file blocks in one sequence, and the media list
// follows the same order, so "image N" always names media[N].
TEST(RenderReviewComments, ImageNumbersSpanArtifactAndFileBlocks) {
  RenderedReviewComments r = RenderReviewComments(Input(R"pb(
    artifact_comments {
      artifact_uri: "file:///plan.md"
      selections {
        selections { image_selection { cropped_media { uri: "crop-a" } } }
        selections { image_selection {} }
      }
      comment: "move this"
    }
    artifact_comments {
      artifact_uri: "file:///plan.md"
      full_file { media { uri: "full" } }
      comment: "looks \"ok\""
      approval_status: ARTIFACT_APPROVAL_STATUS_REQUESTED_CHANGES
    }
    file_comments {
      file_uri: "file:///a.png"
      file_comment_infos { comment: "no image here" }
      file_comment_infos {
        comment: "blur it"
        image_selection { cropped_media { uri: "crop-f" } }
      }
    }
  )pb"));
  EXPECT_EQ(r.text,
            "Comments on artifact URI: file:///plan.md\n\n"
            "The user has requested changes to this document.\n\n"
            "Artifact level comment (referencing image 1): \"looks \"ok\"\"\n\n"
            "Selection:\n>Image: 0\n\nComment: \"move this\"\n\n"
            "The user has left some comments on their files.\n"
            "Please respond to the user and take whatever actions they ask you to.\n\n"
            "Comments on the file file:///a.png.\n\n"
            "The user's comment was: no image here\n\n"
            "The user's comment was: blur it\n"
            "The user commented on a region of the image. The selected region is attached as "
            "image 2.");
  EXPECT_EQ(MediaUris(r), (std::vector<std::string>{"crop-a", "full", "crop-f"}));
}

TEST(RenderReviewComments, ArtifactsSortedByUriWithFirstTitle) {
  RenderedReviewComments r = RenderReviewComments(Input(R"pb(
    artifact_comments { artifact_uri: "b" full_file {} comment: "second" }
    artifact_comments { artifact_uri: "a" page_title: "" full_file {} comment: "x" }
    artifact_comments { artifact_uri: "a" page_title: "Say \"hi\"\n" }
    artifact_comments { artifact_uri: "a" page_title: "Later" full_file {} }
    artifact_comments { artifact_uri: "" full_file {} comment: "dropped: no uri" }
    artifact_comments { artifact_uri: "c" page_title: "dropped: no scope" comment: "c" }
  )pb"));
  EXPECT_EQ(r.text,
            "Comments on artifact URI: a (page title: \"Say \\\"hi\\\"\\n\")\n\n"
            "\n\n"  // the second full-file comment (no text, no media) still adds its line
            "Artifact level comment: \"x\"\n\n"
            "Comments on artifact URI: b\n\n"
            "Artifact level comment: \"second\"");
  EXPECT_TRUE(r.media.empty());
}

TEST(RenderReviewComments, ApprovalWithoutCommentLeavesEmptyParagraph) {
  RenderedReviewComments r = RenderReviewComments(Input(R"pb(
    artifact_comments {
      artifact_uri: "u"
      full_file {}
      approval_status: ARTIFACT_APPROVAL_STATUS_APPROVED
    }
  )pb"));
  EXPECT_EQ(r.text, "Comments on artifact URI: u\n\nThe user has approved this document.\n\n");
}

TEST(RenderReviewComments, TextSelections) {
  struct Case {
    const char* name;
    const char* selection;
    const char* want;
  } cases[] = {
      {"bare", "content: 'line'", "Selection:\n>line\n\nComment: \"c\""},
      {"empty context ignored", "content: 'line' before_text: '' after_text: ''",
       "Selection:\n>line\n\nComment: \"c\""},
      {"with context", "content: 'mid' before_text: 'pre' after_text: 'post'",
       "Selection:\nText before the selection: \u2026pre\n>mid\n"
       "Text after the selection: post\u2026\n\nComment: \"c\""},
  };
  for (const Case& c : cases) {
    RenderedReviewComments r = RenderReviewComments(Input(
        std::string("artifact_comments { artifact_uri: 'u' comment: 'c' selections { "
                    "selections { text_selection { ") +
        c.selection + " } } } }"));
    EXPECT_EQ(r.text, std::string("Comments on artifact URI: u\n\n") + c.want) << c.name;
  }
}

TEST(RenderReviewComments, FileDiffBlock) {
  RenderedReviewComments r = RenderReviewComments(Input(R"pb(
    file_diff_comments {
      file_uri: "file:///x.go"
      diff_comment_infos {
        comment: "why?"
        original_selection { content: "old" start_line: 3 end_line: 4 }
        modified_selection { content: "new\nnew2" start_line: 5 end_line: 7 }
      }
      diff_comment_infos { comment: "general" }
    }
    file_comments {
      file_uri: "file:///y.go"
      file_comment_infos { comment: "fix" selection { content: "z" start_line: 1 end_line: 1 } }
    }
  )pb"));
  EXPECT_EQ(r.text,
            "The user has left some comments on the file diffs.\n"
            "Although you cannot read the original version of the file, the relevant contents "
            "that they have selected are provided below.\n"
            "Please respond to the user and take whatever actions they ask you to.\n\n"
            "Comments on the file diff file:///x.go.\n\n"
            "The user's comment was: why?\n"
            "The user commented on the original version of the code.\n"
            "They commented between lines 3 and 4, which had the below contents.\n"
            "```\nold\n```\n"
            "The user commented on the modified version of the code.\n"
            "They commented between lines 5 and 7, which has the below contents.\n"
            "```\nnew\nnew2\n```\n\n"
            "The user's comment was: general\n\n"
            "The user has left some comments on their files.\n"
            "Please respond to the user and take whatever actions they ask you to.\n\n"
            "Comments on the file file:///y.go.\n\n"
            "The user's comment was: fix\n"
            "The user commented between lines 1 and 1, which has the below contents.\n"
            "```\nz\n```");
  EXPECT_TRUE(r.media.empty());
}

TEST(RenderReviewComments, OnlyFileCommentsNumberImagesFromZero) {
  RenderedReviewComments r = RenderReviewComments(Input(R"pb(
    file_comments {
      file_uri: "f"
      file_comment_infos { comment: "c" image_selection { cropped_media { uri: "m" } } }
    }
  )pb"));
  EXPECT_EQ(r.text.rfind("The user has left some comments on their files.", 0), 0u);
  EXPECT_NE(r.text.find("attached as image 0."), std::string::npos);
  EXPECT_EQ(MediaUris(r), (std::vector<std::string>{"m"}));
}

}  // namespace
}  // namespace hov::noctra::utils
