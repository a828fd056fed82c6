#include "utils/workflowparse/workflowparse.h"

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
  EXPECT_TRUE(wf->disable_model_invocation);
  EXPECT_FALSE(wf->disable_slash_command);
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
      {"---\nmetadata:\n  icon: a\n  tags: [{k: 1, k: 2}]\n---\n", "failed to parse frontmatter"},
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

// Anchors and aliases are read once each: one that refers to its own node, or a chain of aliases
// that doubles at every level, must neither loop nor take exponential time.
TEST(ParseWorkflowContentTest, AliasesAreNotFollowed) {
  std::string chain = "---\nname: x\nl0: &l0 {k: v}\n";
  for (int i = 1; i <= 60; ++i) {
    const std::string prev = "*l" + std::to_string(i - 1);
    chain += "l" + std::to_string(i) + ": &l" + std::to_string(i) + " [" + prev + ", " + prev +
             "]\n";
  }
  chain += "---\nbody";
  for (const std::string& text :
       {std::string("---\nname: x\nself: &a [*a]\nmap: &m {m: *m}\n---\nbody"), chain}) {
    auto wf = ParseWorkflowContent(text);
    ASSERT_TRUE(wf.ok()) << wf.error().Message();
    EXPECT_EQ(wf->Name, "x");
    EXPECT_EQ(wf->Content, "body");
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
