// A user message (typed text and mentioned scope items) turned into the one prompt text that
// models, title generators and terminal displays see.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "trevoxa_common_pb/trevoxa_common.pb.h"

namespace hov::chat {

// One markdown link "[label](link)" found in a text.
struct MarkdownLink {
  std::string Link;          // between the parentheses, surrounding white space removed
  std::string Label;         // between the brackets, surrounding white space removed
  std::string original_text;  // the whole match, untrimmed
};

struct MentionsPrompt {
  std::string text;
  // Every mentioned item in message order, also those that render as nothing.
  std::vector<brm::trevoxa_common_pb::ContextScopeItem> items;
};

// Joins the chunks: typed text goes through ProcessMarkdownMention, items become their mention
// text (wrapped when wrap is set).
MentionsPrompt ConvertMentionsToPrompt(
    const std::vector<brm::trevoxa_common_pb::TextOrScopeItem>& chunks, bool wrap);

// Rewrites the terminal-output, explain-command and attached-diff links of typed text into the
// request texts the model expects. Other links and invalid payloads leave the text as it is.
std::string ProcessMarkdownMention(std::string_view text);

// Every non-overlapping "[label](link)" (neither part empty nor spanning lines), left to right.
std::vector<MarkdownLink> GetMarkdownLinks(std::string_view text);

}  // namespace hov::chat
