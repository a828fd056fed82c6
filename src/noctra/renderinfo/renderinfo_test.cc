#include "noctra/renderinfo/renderinfo.h"

#include <string>

#include "google/protobuf/text_format.h"
#include "gtest/gtest.h"
#include "noctra_pb/noctra.pb.h"

namespace hov::renderinfo {
namespace {

using brm::noctra_pb::StepRenderInfo;

StepRenderInfo Info(const std::string& text) {
  StepRenderInfo info;
  EXPECT_TRUE(google::protobuf::TextFormat::ParseFromString(text, &info)) << text;
  return info;
}

TEST(FormatTitleTest, Cases) {
  struct Case {
    std::string info;
    std::string want;
  } cases[] = {
      // Each file once, whether named by a file or a file-diff part.
      {R"pb(title_parts { text: "Edited" }
            title_parts { file { uri: "file:///home/u/a.md" } }
            title_parts { file_diff { uri: "file:///home/u/a.md" } })pb",
       "Edited a.md"},
      {R"pb(title_prefix: "Tool"
            title_parts { text: "Edited" }
            title_parts { file { uri: "file:///home/u/a.md" } })pb",
       "Tool Edited a.md"},
      // Agents by title; badges, empty texts and empty references add nothing.
      {R"pb(title_parts { agent { title: "Helper" } }
            title_parts { badge { label: "new" } }
            title_parts { text: "" }
            title_parts { agent {} }
            title_parts { file { uri: "" } }
            title_parts { file_diff { uri: "file:///d/dir/" } })pb",
       "Helper dir"},
      // The bare file root has no name: the URI itself.
      {R"pb(title_parts { file { uri: "file:///" } })pb", "file:///"},
      {R"pb(title_parts { file { uri: "." } })pb", "."},
      {R"pb(title: "Fallback" title_parts { badge {} })pb", "Fallback"},
      {R"pb(title_prefix: "Only")pb", "Only"},
      {"", ""},
  };
  for (const auto& c : cases) {
    StepRenderInfo info = Info(c.info);
    EXPECT_EQ(FormatTitle(&info), c.want) << c.info;
  }
  EXPECT_EQ(FormatTitle(nullptr), "");
}

TEST(LowerFirstTest, Cases) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"Reading", "reading"},
      {"URL fetch", "URL fetch"},      // acronyms stay
      {"A", "a"},
      {"\xC3\x89t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},  // Été -> été
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},  // already lower
      {"", ""},
      {"\xFFRest", "\xFFRest"},        // invalid UTF-8 stays
      {"1st", "1st"},
  };
  for (const auto& c : cases) EXPECT_EQ(LowerFirst(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace hov::renderinfo
