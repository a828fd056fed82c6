#include "language_server/chat/mentions.h"

#include <string>
#include <vector>

#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>

#include "language_server/chat/display.h"
#include "testing/fixtures/report_capture.h"
#include "utils/errorreport/errorreport.h"

namespace hov::chat {
namespace {

namespace pb = ::brm::trevoxa_common_pb;

constexpr char kTerminalPreamble[] =
    "Help me explain or answer this comment or question about my terminal output, called "
    "@terminal:\n";
constexpr char kExplainRequest[] =
    "Help explain this concept or piece of code succinctly. Do not dive too deeply into one "
    "topic. Use context about the codebase to give an accurate explanation.";

pb::ContextScopeItem Item(const std::string& text) {
  pb::ContextScopeItem item;
  EXPECT_TRUE(google::protobuf::TextFormat::ParseFromString(text, &item)) << text;
  return item;
}

pb::TextOrScopeItem Text(std::string s) {
  pb::TextOrScopeItem c;
  c.set_text(std::move(s));
  return c;
}

pb::TextOrScopeItem Mention(const std::string& item) {
  pb::TextOrScopeItem c;
  *c.mutable_item() = Item(item);
  return c;
}

TEST(GetMarkdownLinks, FindsNonOverlappingLinksLeftToRight) {
  struct Case {
    const char* text;
    std::vector<std::vector<std::string>> want;  // {Link, Label, OriginalText}
  };
  const Case cases[] = {
      {"plain", {}},
      {"a [ x ]( y ) b [l](t)",
       {{"y", "x", "[ x ]( y )"}, {"t", "l", "[l](t)"}}},
      // The label may hold '[', the target '(' and '['; neither may be empty or span lines.
      {"[a [b](c(d)", {{"c(d", "a [b", "[a [b](c(d)"}}},
      {"[](x) [a]() [a\n](x) [a](x\n) [a] (x)", {}},
      // A failed start is retried at the next '['.
      {"[x\n[y](z)", {{"z", "y", "[y](z)"}}},
      {"[a](b)(c)](d)", {{"b", "a", "[a](b)"}}},
      {"[a](b [c](d\n[e](f)", {{"f", "e", "[e](f)"}}},
      {"[a [] [b](c) [x]y[z](w)", {{"c", "b", "[b](c)"}, {"w", "z", "[z](w)"}}},
  };
  for (const Case& c : cases) {
    std::vector<std::vector<std::string>> got;
    for (const MarkdownLink& l : GetMarkdownLinks(c.text)) {
      got.push_back({l.Link, l.Label, l.original_text});
    }
    EXPECT_EQ(got, c.want) << c.text;
  }
}

TEST(ProcessMarkdownMention, RewritesRequestLinks) {
  testutil::ReportCapture sink;
  struct Case {
    std::string text;
    std::string want;
  };
  const Case cases[] = {
      {"no links [a](https://x)", "no links [a](https://x)"},
      // "boom" in Base64.
      {"why? [term](terminal://Ym9vbQ==)",
       std::string(kTerminalPreamble) + "why? @terminal\n\n@terminal Output:\nboom"},
      // An undecodable payload still hides the link but adds no output.
      {"see [term](terminal://Ym9v!)", "see @terminal"},
      // Each valid copy wraps everything so far; both copies become "@terminal".
      {"[t](terminal://YQ==)[t](terminal://YQ==)",
       std::string(kTerminalPreamble) + kTerminalPreamble +
           "@terminal@terminal\n\n@terminal Output:\na\n\n@terminal Output:\na"},
      {"[/explain](slash_command://explain) foo", kExplainRequest},
      {"foo [/explain](slash_command://explain)", "foo [/explain](slash_command://explain)"},
      // "+-x\n" in Base64: the whole message gives way to the diff request.
      {"look at [ src/a.go ](diff://Ky14Cg==) please",
       "Here is a diff of the changes that were made to the codebase src/a.go:\n\n+-x\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ProcessMarkdownMention(c.text), c.want) << c.text;
  }
  EXPECT_TRUE(sink.Messages().empty());
}

TEST(ProcessMarkdownMention, InvalidDiffPayloadIsReportedAndIgnored) {
  // Strict standard Base64: no missing padding, URL alphabet, stray padding or white space.
  for (const char* payload : {"Ym9vbQ", "Ym9v_Q==", "Ym=v", "Ym9vbQ==Ym9v", "Ym9v bQ=="}) {
    testutil::ReportCapture sink;
    const std::string text = std::string("x [d](diff://") + payload + ")";
    EXPECT_EQ(ProcessMarkdownMention(text), text) << payload;
    const std::string got = sink.Next();
    EXPECT_EQ(got.rfind("Error decoding diff: ", 0), 0u) << got;
  }
}

TEST(ConvertMentionsToPrompt, JoinsChunksAndReturnsEveryItem) {
  EXPECT_EQ(ConvertMentionsToPrompt({}, true).text, "");
  EXPECT_TRUE(ConvertMentionsToPrompt({}, true).items.empty());

  std::vector<pb::TextOrScopeItem> chunks = {
      Text("fix "),
      Mention(R"(file { absolute_uri: "file:///w/a.go"
                        workspace_uris_to_relative_paths { key: "file:///w" value: "a.go" } })"),
      Text(" then run "),
      Mention(R"(slash_command { info { name: "test" } })"),
      Mention(R"(browser_page { url: "u" })"),
      pb::TextOrScopeItem(),
      Mention(""),
      Text(" [t](terminal://YQ==)"),
  };
  MentionsPrompt wrapped = ConvertMentionsToPrompt(chunks, true);
  EXPECT_EQ(wrapped.text, std::string("fix @[a.go] then run /test") + kTerminalPreamble +
                              " @terminal\n\n@terminal Output:\na");
  ASSERT_EQ(wrapped.items.size(), 4u);
  EXPECT_EQ(wrapped.items[1].slash_command().info().name(), "test");
  EXPECT_TRUE(wrapped.items[2].has_browser_page());
  EXPECT_EQ(wrapped.items[3].scope_item_case(), pb::ContextScopeItem::SCOPE_ITEM_NOT_SET);

  chunks.pop_back();
  EXPECT_EQ(ConvertMentionsToPrompt(chunks, false).text, "fix a.go then run test");
}

TEST(ScopeItemToDisplayString, Kinds) {
  struct Case {
    const char* item;
    bool wrap;
    const char* want;
  };
  const Case cases[] = {
      {R"(dynamic_context { item_label: "L" uri: "u://x" })", true, "@[L](u://x)"},
      {R"(text_block { label: "lbl" })", true, "@[lbl]"},
      {R"(text_block { file_line_range { absolute_uri: "file:///a" end_line: 1 } })", true,
       "@[/a:L1-L2]"},
      {R"(text_block {})", true, ""},
      // A URI that cannot be shown as a path is shown as it stands.
      {R"(file_line_range { absolute_uri: "file://" start_line: 1 })", true, "@[file://:L2]"},
      {R"(dom_element { tag_name: "div" react_component_name: "App" })", true,
       "@[dom-element:div:App]"},
      {R"(recipe { title: "deploy" })", true, "/deploy"},
      {R"(file { absolute_uri: "file:///w/x.go"
                 workspace_relative_paths_migrate_me_to_workspace_uris { key: "/w" value: "x.go" }
                 workspace_uris_to_relative_paths { key: "file:///w" value: "w\\.\\x.go" } })",
       false, "w/x.go"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ScopeItemToDisplayString(Item(c.item), c.wrap), c.want) << c.item;
  }
}

TEST(ScopeItemToDisplayString, AbsoluteRelativePathFallsBackToAbsoluteDisplay) {
  testutil::ReportCapture sink;
  EXPECT_EQ(ScopeItemToDisplayString(
                Item(R"(file { absolute_uri: "file:///w/x.go"
                               workspace_uris_to_relative_paths { key: "a" value: "x.go" }
                               workspace_uris_to_relative_paths { key: "b" value: "/w/x.go" } })"),
                true),
            "@[/w/x.go]");
  const std::string got = sink.Next();
  EXPECT_NE(got.find("must not be absolute"), std::string::npos) << got;
}

}  // namespace
}  // namespace hov::chat
