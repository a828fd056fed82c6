// A conversation as a markdown document: what was said, and one italic line for each thing the
// agent did, without file contents or tool output.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace pellix_coder {
class Step;
}  // namespace pellix_coder

namespace hov::noctra::utils {

// "# Chat Conversation", the note that no raw data is included, then each step's markdown,
// separated by blank lines. Null steps and steps that render nothing leave no trace.
std::string StepsToMarkdown(std::span<const std::shared_ptr<const pellix_coder::Step>> steps);

// The markdown of one step; empty for a null step, a step without payload, or a kind that is
// never shown.
std::string StepToMarkdown(const pellix_coder::Step* step);

// "[name](uri)" with the last element of the URI's path; "[Malformed URI]" when the text does not
// parse or its path has no last element. A plain local path gets a link too.
std::string UriToMarkdownLink(std::string_view uri);

}  // namespace hov::noctra::utils
