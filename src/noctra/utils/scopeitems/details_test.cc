#include "noctra/utils/scopeitems/details.h"

#include <cstdlib>
#include <optional>
#include <string>

#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>

#include "noctra/utils/scopeitems/display.h"
#include "trevoxa_common_pb/trevoxa_common.pb.h"

namespace hov::noctra::utils {

namespace pb = ::brm::trevoxa_common_pb;
namespace {

pb::ContextScopeItem Item(const std::string& text) {
  pb::ContextScopeItem item;
  EXPECT_TRUE(google::protobuf::TextFormat::ParseFromString(text, &item)) << text;
  return item;
}

std::string Render(const std::string& text) {
  Result<std::string> r = ScopeItemToMentionMetadataString(Item(text));
  EXPECT_TRUE(r.ok()) << r.error().Message();
  return r.ok() ? *r : "";
}

TEST(ScopeItemMention, RendersEachKind) {
  struct Case {
    const char* item;
    const char* want;
  };
  const Case cases[] = {
      {R"(file { absolute_uri: "file:///src/a.py" })", "@[/src/a.py] is a [File]:\n/src/a.py"},
      {R"(directory { absolute_path_migrate_me_to_uri: "/src" })",
       "@[/src] is a [Directory]:\n/src"},
      {R"(repository { repo_info { repo_name: "r" } })", ""},
      {R"(user_activity { id: "x" })", ""},
      {"", ""},
      {R"(console_log { lines { type: "log" output: "hi" }
                        lines { type: "error" location: "app.js:3" output: "x" } })",
       "@[console-log:] is a [Console Log]:\n[log] hi\n[error][app.js:3] x"},
      {R"(console_log { server_address: "s" })", ""},
      {R"(knowledge { document_id: "d1" display_name: "Doc" })",
       "@[knowledge:Doc] is a [Knowledge Base Item]:\nDocument ID: d1"},
      {R"(recipe { title: "deploy" system_prompt: "do it" })",
       "/deploy is a [Workflow]:\n<SKILL>The user mentioned the (deploy) skill. Here are its "
       "contents:\ndo it</SKILL>"},
      {R"(slash_command { info { name: "fix" model_facing_text: "Fix it." } })",
       "/fix is a [Slash Command]:\nFix it."},
      {R"(slash_command {})", ""},
      {R"(mcp_resource { server_name: "s" uri: "u" })",
       "@[ServerName: s, Uri: u] is a [MCP Resource]:\nRead this resource's contents"},
      {R"(dynamic_context { provider_label: "P" item_label: "L" item_value: "V" uri: "U" })",
       "@[L](U) is a [Dynamic Context]:\nProvider: P, Label: L, Value: V, Uri: U"},
      {R"(plugin { name: "n" display_name: "N" path: "file:///plugins/n" })",
       "@[plugin:n] is a [Plugin]:\nName: n\nDisplay Name: N\nPath: /plugins/n\nInspect this "
       "plugin for capabilities relevant to the request."},
      {R"(link { url: "https://x.org" title: "T" provider: "web" description: "D" })",
       "@[T] is a [Link]:\nURL: https://x.org\nTitle: T\nProvider: web\nDescription:\nD"},
      {R"(rule { rule_path: "/r.md" rule_name: "r" description: "Be nice" })",
       "@[/r.md] is a [Rule]:\nBe nice"},
      // An empty description is reported, not returned: the rule is simply left out.
      {R"(rule { rule_path: "/r.md" rule_name: "r" })", ""},
      {R"(text_block { content: "quoted" label: "sel" })", "@[sel] is a [Text Block]:\nquoted"},
      {R"(terminal { process_id: "42" name: "zsh" last_command: "ls" selectionContent: "a\nb" })",
       "@[TerminalName: zsh, ProcessId: 42] is a [Terminal]:\nTerminal Process ID: 42, Name: "
       "zsh, Last Command: ls\nTerminal buffer content:\na\nb"},
      {R"(terminal { process_id: "1" name: "sh" selectionContent: "" })",
       "@[TerminalName: sh, ProcessId: 1] is a [Terminal]:\nTerminal Process ID: 1, Name: sh"},
      {R"(mcp_prompt { server_name: "s" name: "p" description: "d"
           messages { role: "user" text: "hi" }
           messages { role: "user" media { uri: "m://1" } }
           messages { role: "assistant" resource { uri: "r://1" text { text: "body" } } }
           messages { role: "user" resource { uri: "r://2" media_content { uri: "m://2" } } }
           messages { role: "user" resource { uri: "r://3" image {} } }
           messages { role: "user" } })",
       "/mcp:s:p is a [MCP Prompt]:\nServer: s\nPrompt: p\nDescription: d\n\nuser: hi\n"
       "user: Media content: m://1\nassistant: Resource (r://1):\nbody\nuser: Resource "
       "(r://2):\nMedia content: m://2\n\nuser: \nuser: "},
      {R"(dom_element { tag_name: "div" react_component_name: "App" outer_html: "<div/>"
                        file_line_range { absolute_uri: "file:///a.tsx" start_line: 7 } })",
       "@[dom-element:div:App] is a [DOM Element]:\nPart of React component <App> defined at "
       "file:///a.tsx:7:\n<div/>"},
      {R"(dom_element { tag_name: "p" id: "i" outer_html: "<p/>" })",
       "@[dom-element:p:i] is a [DOM Element]:\n<p/>"},
      // Code items: lineage joined before the name with "."; JSON escapes <, > and &.
      {R"(code_context { absolute_uri: "file:///src/a.py" node_name: "method"
                         node_lineage: "A" node_lineage: "B" })",
       "@[method] is a [Code Item]:\n{\"File\":\"/src/a.py\",\"NodePath\":\"A.B.method\"}"},
      {R"(code_context { node_name: "f" })", "@[f] is a [Code Item]:\n{\"NodePath\":\"f\"}"},
      {R"(cci_with_subrange { cci { node_name: "a<b>&c" } })",
       "@[a<b>&c] is a [Code Item]:\n{\"NodePath\":\"a\\u003cb\\u003e\\u0026c\"}"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Render(c.item), c.want) << c.item;
  }
}

TEST(ScopeItemMention, BrowserItemsHaveNoMentionName) {
  // Browser items name nothing in the chat, so the header starts with " is a".
  EXPECT_EQ(Render(R"(browser_code_block { url: "u" title: "t" page_id: "p" language: 999999
                                          code_content: "x = 1" context_text: "ctx" })"),
            " is a [Browser Code Block]:\nURL: u\nTitle: t\nPage ID: p\nLanguage: Unknown\n"
            "Code Context:\nctx\nCode Snippet:\n```\nx = 1\n```");
  pb::BrowserCodeBlockScopeItem block;
  block.set_language(pb::LANGUAGE_PYTHON);
  EXPECT_NE(BrowserCodeBlockDetailsFromScopeItem(&block)->find("Language: LANGUAGE_PYTHON\n"),
            std::string::npos);
  EXPECT_EQ(Render(R"(browser_text { url: "u" page_id: "p" visible_text: "v" })"),
            " is a [Browser Text]:\nURL: u\nPage ID: p\nText Content:\nv");
}

TEST(ScopeItemMention, AbsentItemsFail) {
  EXPECT_EQ(CciJsonFromCci(nullptr).error().Message(), "cci is nil");
  EXPECT_EQ(BrowserPageDetailsFromScopeItem(nullptr).error().Message(),
            "BrowserPageScopeItem is nil");
  EXPECT_EQ(TerminalDetailsFromScopeItem(nullptr).error().Message(), "TerminalScopeItem is nil");
  EXPECT_EQ(LinkDetailsFromScopeItem(nullptr).error().Message(), "LinkScopeItem is nil");
  // A code item with a sub-range but no item stops the rendering of that one mention.
  Result<std::string> r = ScopeItemToMentionMetadataString(Item("cci_with_subrange {}"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().Message(), "cci is nil");
}

std::string NumberedLines(int n, int width) {
  std::string out;
  for (int i = 0; i < n; ++i) {
    if (i > 0) out.push_back('\n');
    std::string line = std::to_string(i);
    line.resize(width, 'x');
    out += line;
  }
  return out;
}

TEST(ScopeItemMention, LongBrowserContentKeepsItsEnd) {
  pb::BrowserPageScopeItem page;
  page.set_url("https://x.org");
  page.set_title("T");
  page.set_visible_text_content(NumberedLines(1000, 9));  // 10000 bytes
  std::string got = *BrowserPageDetailsFromScopeItem(&page);
  EXPECT_TRUE(got.starts_with("<truncated ")) << got.substr(0, 40);
  EXPECT_EQ(got.find("URL:"), std::string::npos);  // the header lines are among the cut ones
  EXPECT_TRUE(got.ends_with("\n999xxxxxx"));
  EXPECT_LE(got.size(), kMaxBrowserContentBytes + 30);

  // A long code block keeps its closing fence.
  pb::BrowserCodeBlockScopeItem block;
  block.set_url("u");
  block.set_code_content(NumberedLines(600, 9));
  got = *BrowserCodeBlockDetailsFromScopeItem(&block);
  EXPECT_TRUE(got.starts_with("<truncated ")) << got.substr(0, 40);
  EXPECT_TRUE(got.ends_with("599xxxxxx\n```"));

  // Console logs keep their last lines too.
  pb::ConsoleLogScopeItem console;
  for (int i = 0; i < 500; ++i) {
    auto* l = console.add_lines();
    l->set_type("log");
    l->set_output(std::to_string(i));
  }
  got = *ConsoleLogDetailsFromScopeItem(&console);
  EXPECT_TRUE(got.starts_with("<truncated ")) << got.substr(0, 40);
  EXPECT_TRUE(got.ends_with("\n[log] 499"));
}

TEST(ScopeItemMention, ShortBudgetsKeepTheStart) {
  pb::TerminalScopeItem term;
  term.set_process_id("1");
  term.set_name("sh");
  term.set_last_command(std::string(300, 'c'));
  EXPECT_EQ(*TerminalDetailsFromScopeItem(&term),
            "Terminal Process ID: 1, Name: sh, Last Command: " + std::string(256, 'c') +
                "\n<truncated 44 bytes>");

  pb::DOMElementScopeItem dom;
  dom.set_outer_html(std::string(2100, 'h'));
  EXPECT_EQ(*DomElementDetailsFromScopeItem(&dom),
            std::string(2000, 'h') + "\n<truncated 100 bytes>");
}

class ConversationLogs : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* home = std::getenv("HOME")) saved_home_ = home;
    setenv("HOME", "/home/tester", 1);
  }
  void TearDown() override {
    if (saved_home_) {
      setenv("HOME", saved_home_->c_str(), 1);
    } else {
      unsetenv("HOME");
    }
  }
  std::optional<std::string> saved_home_;
};

TEST_F(ConversationLogs, PointsIntoTheDataDirectoryOfItsSource) {
  pb::ConversationScopeItem conv;
  conv.set_id("c1");
  conv.set_title("Fix");
  EXPECT_EQ(*ConversationDetailsFromScopeItem(&conv), "Conversation ID: c1, Title: Fix");
  conv.set_source("ide");
  EXPECT_EQ(*ConversationDetailsFromScopeItem(&conv),
            "Conversation ID: c1, Title: Fix, Logs Path: "
            "/home/tester/.pellix/hovermantle/brain/c1/.system_generated/logs");
  conv.set_source("cli");
  EXPECT_EQ(*ConversationDetailsFromScopeItem(&conv),
            "Conversation ID: c1, Title: Fix, Logs Path: "
            "/home/tester/.pellix/hovermantle-cli/brain/c1/.system_generated/logs");
}

TEST(ScopeItemDisplay, MentionTexts) {
  struct Case {
    const char* item;
    bool wrap;
    const char* want;
  };
  const Case cases[] = {
      // The longest workspace-relative path wins over the absolute one.
      {R"(file { absolute_uri: "file:///w/a/b.go"
                 workspace_uris_to_relative_paths { key: "file:///w" value: "a/b.go" }
                 workspace_uris_to_relative_paths { key: "file:///w/a" value: "b.go" } })",
       true, "@[a/b.go]"},
      {R"(file_line_range { absolute_uri: "file:///a.go" start_line: 4 end_line: 4 })", true,
       "@[/a.go:L5]"},
      {R"(file_line_range { absolute_uri: "file:///a.go" start_line: 4 end_line: 2 })", true,
       "@[/a.go:L5]"},
      {R"(file_line_range { absolute_uri: "file:///a.go" start_line: 2 end_line: 4 })", true,
       "@[/a.go:L3-L5]"},
      {R"(mcp_prompt { server_name: "s" name: "p" })", true, "/mcp:s:p"},
      {R"(mcp_prompt { server_name: "s" name: "p" })", false, "mcp:s:p"},
      {R"(link { url: "https://x" display_label: "L" title: "T" })", true, "@[L:T]"},
      {R"(link { url: "https://x" })", true, "@[https://x]"},
      {R"(conversation { title: "t" })", true, "@[conversation:\"t\"]"},
      {R"(browser_page { url: "u" })", true, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ScopeItemToDisplayString(Item(c.item), c.wrap), c.want) << c.item;
  }
}

}  // namespace
}  // namespace hov::noctra::utils
