#include "noctra/utils/workflowparse/workflowparse.h"

#include "gtest/gtest.h"

namespace hov::workflowparse {
namespace {

TEST(ParseWorkflowContentTest, ReadsRecordAndBody) {
  auto wf = ParseWorkflowContent(
      "ignored\n---\nname: x  # a comment\ndescription: "
      "Use when: the user asks\n"
      "disable-model-invocation: true\nallowed-tools:\n  "
      "- a\n  - b\ntags: [p, q]\n"
      "metadata:\n  publisher: 'O''Neil'\n  version: "
      "\"1.0\"\n  icon: i.png\n---\n\n"
      "# Body\ntext --- more\n");
  ASSERT_TRUE(wf.ok()) << wf.error().Message();
  EXPECT_EQ(wf->Name, "x");
  EXPECT_EQ(wf->Description, "Use when: the user asks");
  EXPECT_TRUE(wf->DisableModelInvocation);
  EXPECT_FALSE(wf->DisableSlashCommand);
  EXPECT_EQ(wf->Metadata.Publisher, "O'Neil");
  EXPECT_EQ(wf->Metadata.Version, "1.0");
  EXPECT_EQ(wf->Metadata.Icon, "i.png");
  EXPECT_EQ(wf->Content, "# Body\ntext --- more");
}

TEST(ParseWorkflowContentTest, BlockScalars) {
  auto wf = ParseWorkflowContent("---\ndescription: >\n  one\n  two\nname: |-\n  a\n   b\n---\n");
  ASSERT_TRUE(wf.ok()) << wf.error().Message();
  EXPECT_EQ(wf->Description, "one two\n");
  EXPECT_EQ(wf->Name, "a\n b");
}

TEST(ParseWorkflowContentTest, Errors) {
  struct Case {
    const char* text;
    const char* prefix;
  } cases[] = {
      {"no markers", "invalid frontmatter format"},
      {"---\nname: x\n", "invalid frontmatter format"},
      {"---\nname: \"x\"\n  y: z\n---\n", "failed to parse frontmatter"},
      {"---\njust text\n---\n", "failed to decode frontmatter"},
      {"---\nname: \"open\n---\n", "failed to parse frontmatter"},
      {"---\nname: a\nname: b\n---\n", "failed to parse frontmatter"},
      {"---\nname: [a, b]\n---\n", "failed to decode frontmatter"},
      {"---\nmetadata: text\n---\n", "failed to decode frontmatter"},
      {"---\ndisable-slash-command: \"true\"\n---\n", "failed to decode frontmatter"},
  };
  for (const auto& c : cases) {
    auto wf = ParseWorkflowContent(c.text);
    ASSERT_FALSE(wf.ok()) << c.text;
    EXPECT_EQ(wf.error().Message().rfind(c.prefix, 0), 0u) << wf.error().Message();
  }
}

TEST(ParseWorkflowContentTest, MarkerInsideFrontMatterEndsIt) {
  auto wf = ParseWorkflowContent("---\nname: x\ndescription: a---b\n---\nbody");
  ASSERT_TRUE(wf.ok()) << wf.error().Message();
  EXPECT_EQ(wf->Description, "a");
  EXPECT_EQ(wf->Content, "b\n---\nbody");
}

TEST(NormalizeFrontmatterDescriptionTest, QuotesOnlyWhatYAMLCannotRead) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      // An unquoted value with ": " inside becomes one quoted text; a carriage return goes.
      {"name: x\ndescription: Use when: the user asks\r\nversion: 1",
       "name: x\ndescription: \"Use when: the user asks\"\nversion: 1"},
      {"description: ends with a colon:\nx: [", "description: \"ends with a colon:\"\nx: ["},
      {"description: say \"hi\": now\tand\nx: [", "description: \"say \\\"hi\\\": now\\tand\"\nx: ["},
      // Front matter that reads already is untouched.
      {"description: a:b\n", "description: a:b\n"},
      {"description: \"Use when: quoted\"", "description: \"Use when: quoted\""},
      // Values opening with a quote, a block or a flow marker are never rewritten, even when the
      // whole block fails to read.
      {"description: 'it: is'x\nname: [", "description: 'it: is'x\nname: ["},
      {"description: >\n  a: b\n", "description: >\n  a: b\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(NormalizeFrontmatterDescription(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace hov::workflowparse
