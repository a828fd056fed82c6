// Reading the front matter of markdown workflows and skills: the YAML block between the first two
// "---" markers, and the body after it.
#pragma once

#include <string>
#include <string_view>

#include "base/errors/errors.h"

namespace hov::workflowparse {

struct SkillMetadataConfig {
  std::string Publisher;
  std::string Version;
  std::string Icon;
  std::string Logo;
};

struct WorkflowFile {
  std::string Filename;  // set by callers, never read from the front matter
  std::string Name;
  std::string Description;
  bool disable_model_invocation = false;
  bool disable_slash_command = false;
  SkillMetadataConfig Metadata;
  std::string Content;  // the body after the front matter, trimmed
};

// Splits the text at every "---": the piece before the first is dropped, the second is the front
// matter and the rest, joined again and trimmed, is the body. The front matter goes through
// NormalizeFrontmatterDescription and is read as one YAML document. Errors: "invalid frontmatter
// format" (fewer than two markers), "failed to parse frontmatter" (not YAML, or a key given
// twice) and "failed to decode frontmatter" (YAML of the wrong shape, such as a list where a
// string belongs or a quoted text where a boolean belongs).
Result<WorkflowFile> ParseWorkflowContent(std::string_view text);

// Quotes the unquoted description values that YAML cannot read, such as
// "description: Use when: the user asks". Front matter that already reads as a YAML mapping, and
// quoted, block and flow values, are returned untouched.
std::string NormalizeFrontmatterDescription(std::string_view frontmatter);

}  // namespace hov::workflowparse
