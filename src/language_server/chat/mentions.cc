#include "language_server/chat/mentions.h"

#include <array>
#include <utility>

#include "base/errors/errors.h"
#include "base/errors/wrap.h"
#include "base/strfmt/strfmt.h"
#include "base/strings/strings.h"
#include "language_server/chat/display.h"
#include "utils/errorreport/errorreport.h"

namespace hov::chat {
namespace {

using brm::trevoxa_common_pb::TextOrScopeItem;

constexpr std::string_view kTerminalScheme = "terminal://";
constexpr std::string_view kDiffScheme = "diff://";
constexpr std::string_view kExplainLink = "slash_command://explain";
constexpr std::string_view kExplainPrefix = "[/explain](slash_command://explain)";

// Standard alphabet with padding (RFC 4648 section 4). Anything else, including white space,
// missing padding or data after the padding, is rejected: the payloads come from our own
// clients, and a half-decoded terminal dump or diff is worse than none.
constexpr std::array<int8_t, 256> kBase64Table = [] {
  std::array<int8_t, 256> t{};
  t.fill(-1);
  constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (size_t i = 0; i < kAlphabet.size(); ++i) {
    t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
  }
  return t;
}();

Result<std::string> DecodeBase64(std::string_view in) {
  if (in.size() % 4 != 0) {
    return Errorf("illegal base64 data at input byte %d", static_cast<int64_t>(in.size()));
  }
  std::string out;
  out.reserve(in.size() / 4 * 3);
  for (size_t i = 0; i < in.size(); i += 4) {
    const bool last = i + 4 == in.size();
    int pad = 0;
    if (last && in[i + 3] == '=') pad = in[i + 2] == '=' ? 2 : 1;
    uint32_t group = 0;
    for (size_t j = 0; j < 4 - static_cast<size_t>(pad); ++j) {
      const int8_t v = kBase64Table[static_cast<unsigned char>(in[i + j])];
      if (v < 0) {
        return Errorf("illegal base64 data at input byte %d", static_cast<int64_t>(i + j));
      }
      group |= static_cast<uint32_t>(v) << (18 - 6 * j);
    }
    out.push_back(static_cast<char>(group >> 16));
    if (pad < 2) out.push_back(static_cast<char>(group >> 8));
    if (pad < 1) out.push_back(static_cast<char>(group));
  }
  return out;
}

// Length of the run of bytes other than stop and line feed at the start of s.
size_t RunLength(std::string_view s, char stop) {
  size_t n = 0;
  while (n < s.size() && s[n] != stop && s[n] != '\n') ++n;
  return n;
}

void ReplaceAll(std::string& s, std::string_view from, std::string_view to) {
  if (from.empty()) return;
  std::string out;
  size_t last = 0;
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, last)) {
    out.append(s, last, at - last).append(to);
    last = at + from.size();
  }
  if (last == 0) return;
  out.append(s, last);
  s = std::move(out);
}

}  // namespace

std::vector<MarkdownLink> GetMarkdownLinks(std::string_view text) {
  // A hand scan of \[([^\]\n]+)\]\(([^\)\n]+)\): the label and target classes exclude their own
  // closing byte, so the leftmost match from each '[' is found without backtracking. When a start
  // fails, every '[' before the byte that stopped it fails the same way, so the scan resumes
  // there and stays linear.
  std::vector<MarkdownLink> links;
  size_t pos = 0;
  while ((pos = text.find('[', pos)) != std::string_view::npos) {
    const size_t label_at = pos + 1;
    const size_t label = RunLength(text.substr(label_at), ']');
    const size_t close = label_at + label;  // the ']' when there is one
    if (close == text.size() || text[close] != ']') {
      pos = close;
      continue;
    }
    if (label == 0 || close + 1 == text.size() || text[close + 1] != '(') {
      pos = label == 0 ? pos + 1 : close;
      continue;
    }
    const size_t target_at = close + 2;
    const size_t target = RunLength(text.substr(target_at), ')');
    const size_t end = target_at + target;  // the ')' when there is one
    if (end == text.size() || text[end] != ')') {
      pos = end;
      continue;
    }
    if (target == 0) {
      pos = close;
      continue;
    }
    links.push_back(MarkdownLink{
        .Link = std::string(strings::TrimSpace(text.substr(target_at, target))),
        .Label = std::string(strings::TrimSpace(text.substr(label_at, label))),
        .original_text = std::string(text.substr(pos, end + 1 - pos)),
    });
    pos = end + 1;
  }
  return links;
}

std::string ProcessMarkdownMention(std::string_view text) {
  std::string result(text);
  std::vector<MarkdownLink> links = GetMarkdownLinks(text);
  if (links.empty()) return result;
  // Link text to replacement; a link seen twice keeps one entry.
  std::vector<std::pair<std::string, std::string_view>> replacements;
  auto replace = [&](const std::string& original, std::string_view with) {
    for (auto& [from, to] : replacements) {
      if (from == original) {
        to = with;
        return;
      }
    }
    replacements.emplace_back(original, with);
  };
  for (const MarkdownLink& link : links) {
    const std::string_view target = link.Link;
    if (target.starts_with(kTerminalScheme)) {
      replace(link.original_text, "@terminal");
      Result<std::string> output = DecodeBase64(target.substr(kTerminalScheme.size()));
      if (!output.ok()) continue;
      constexpr std::string_view kPreamble =
          "Help me explain or answer this comment or question about my terminal output, called "
          "@terminal:\n";
      result.insert(0, kPreamble);
      result.append("\n\n@terminal Output:\n").append(*output);
    } else if (target == kExplainLink) {
      if (!std::string_view(result).starts_with(kExplainPrefix)) continue;
      replace(link.original_text, "[Explanation Request]");
      result =
          "Help explain this concept or piece of code succinctly. Do not dive too deeply into one "
          "topic. Use context about the codebase to give an accurate explanation.";
    } else if (target.starts_with(kDiffScheme)) {
      Result<std::string> diff = DecodeBase64(target.substr(kDiffScheme.size()));
      if (!diff.ok()) {
        errorreport::ReportError(errors::Wrapf(diff.error(), "Error decoding diff"));
        continue;
      }
      result = Sprintf("Here is a diff of the changes that were made to the codebase %s:\n\n%s",
                       link.Label, *diff);
    }
  }
  for (const auto& [from, to] : replacements) {
    ReplaceAll(result, from, to);
  }
  return result;
}

MentionsPrompt ConvertMentionsToPrompt(const std::vector<TextOrScopeItem>& chunks, bool wrap) {
  MentionsPrompt out;
  for (const TextOrScopeItem& chunk : chunks) {
    switch (chunk.chunk_case()) {
      case TextOrScopeItem::kText:
        out.text += ProcessMarkdownMention(chunk.text());
        break;
      case TextOrScopeItem::kItem:
        out.text += ScopeItemToDisplayString(chunk.item(), wrap);
        out.items.push_back(chunk.item());
        break;
      case TextOrScopeItem::CHUNK_NOT_SET:
        break;
    }
  }
  return out;
}

}  // namespace hov::chat
