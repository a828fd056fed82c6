#include "gtest/gtest.h"
#include "noctra/core/tools_pb/tools.pb.h"
#include "noctra/rehydration/internal.h"
#include "noctra/rehydration/rehydration.h"

namespace hov::rehydration {
namespace {

TEST(StripLineNumberPrefixTest, Cases) {
  struct Case {
    const char* line;
    const char* want;
    bool ok;
  } cases[] = {
      {"12:", "", true},    {"12:\r", "\r", true},  {"12:\tx", "\tx", true},
      {"12: x", "x", true}, {"12:  x", " x", true}, {"12:x", "12:x", false},
      {":x", ":x", false},  {"12", "12", false},    {"a1: x", "a1: x", false},
  };
  for (const auto& c : cases) {
    auto [got, ok] = internal::StripLineNumberPrefix(c.line);
    EXPECT_EQ(got, c.want) << c.line;
    EXPECT_EQ(ok, c.ok) << c.line;
  }
}

TEST(StripReadFileFormattingTest, Cases) {
  struct Case {
    const char* name;
    const char* text;
    const char* want;
  } cases[] = {
      {"empty file", "File is empty", ""},
      {"binary", "Showing binary file x.png (3 bytes)", ""},
      {"numbered", "Showing lines 1-2 of 2\n1: a\n2: b", "a\nb"},
      {"header alone", "Showing lines 1-2 of 2", ""},
      {"hook notice",
       "A pre-tool hook changed the input.\nreason\n\nShowing lines 1-1 of "
       "1\n1: a",
       "a"},
      {"hook notice without blank line", "A pre-tool hook changed x\n1: a",
       "A pre-tool hook changed x\n1: a"},
      {"end note", "Showing lines 1-1 of 1\n1: a\n(no newline at end of file)", "a"},
      {"partial from first byte", "Partial read (lines 1-1). Showing bytes 0-9 of 20\n1: abc",
       "abc"},
      {"partial inside a line", "Partial read (lines 3-4). Showing bytes 5-40 of 90\ntail\n4: x",
       "tail\nx"},
      {"skill warning", "Showing lines 1-1 of 9\nWarning: Partial read of SKILL.md; more\n1: a",
       "a"},
      {"skill warning alone", "Showing lines 1-1 of 9\nWarning: Partial read of SKILL.md", ""},
      {"unnumbered", "Showing lines 1-2 of 2\nplain\n2: b", "plain\n2: b"},
      {"not formatted", "just text", "just text"},
      {"only end note", "Showing lines 1-1 of 1\n\n(no newline at end of file)", ""},
      {"tab and empty lines", "1:\tx\n2:\n3: y", "\tx\n\ny"},
  };
  for (const auto& c : cases) EXPECT_EQ(StripReadFileFormatting(c.text), c.want) << c.name;
}

TEST(SkillFrontmatterTest, ExtractAndMetadata) {
  const std::string numbered =
      "Showing lines 1-4 of 4\n1: ---\n2: name: x\n3: description: y\n4: ---";
  struct Case {
    const char* name;
    std::string text;
    const char* block;  // "" when none
  } cases[] = {
      {"numbered", numbered, "---\nname: x\ndescription: y\n---\n"},
      {"plain with CR", "---\r\nname: x\r\n---\r\nbody", "---\nname: x\r\n---\r\n"},
      {"partial from first byte",
       "Partial read (lines 1-3). Showing bytes 0-30 of 90\n1: ---\n2: name: "
       "x\n3: ---\n4: z",
       "---\nname: x\n---\n"},
      {"partial from inside",
       "Partial read (lines 1-3). Showing bytes 4-30 of 90\n---\nname: x\n---", ""},
      {"not starting at line 1", "Showing lines 3-5 of 9\n3: ---\n4: name: x\n5: ---", ""},
      {"missing closing line", "Showing lines 1-2 of 2\n1: ---\n2: name: x", ""},
      {"unnumbered line in numbered block", "1: ---\nname: x\n3: ---", ""},
      {"no line feed", "---", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(internal::ExtractLeadingSkillFrontmatter(c.text), c.block) << c.name;
  }

  brm::noctra::core::tools::ReadFile payload;
  payload.set_path("skills/x/SKILL.md");
  payload.set_start_line(1);
  auto md = internal::SkillMetadataFromReadFile(payload, numbered);
  ASSERT_NE(md, nullptr);
  EXPECT_EQ(md->name(), "x");
  EXPECT_EQ(md->description(), "y");

  auto full = internal::SkillMetadataFromReadFile(
      payload,
      "1: ---\n2: name: s\n3: metadata:\n4:   publisher: p\n5:   "
      "version: '2'\n6:   icon: i\n"
      "7:   logo: l\n8: ---");
  ASSERT_NE(full, nullptr);
  EXPECT_EQ(full->publisher(), "p");
  EXPECT_EQ(full->version(), "2");
  EXPECT_EQ(full->icon(), "i");
  EXPECT_EQ(full->logo(), "");

  payload.set_start_line(3);
  EXPECT_EQ(internal::SkillMetadataFromReadFile(payload, numbered), nullptr);
  payload.set_start_line(0);
  EXPECT_NE(internal::SkillMetadataFromReadFile(payload, numbered), nullptr);
  payload.set_path("skills/x/README.md");
  EXPECT_EQ(internal::SkillMetadataFromReadFile(payload, numbered), nullptr);
  payload.set_path("SKILL.md");
  EXPECT_EQ(internal::SkillMetadataFromReadFile(payload, "1: ---\n2: description: y\n3: ---"),
            nullptr);  // no name
}

}  // namespace
}  // namespace hov::rehydration
