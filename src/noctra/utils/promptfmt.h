// Prompt building and artifact checks: XML-style tags around model input, the prompt line that
// names the conversation's artifact directory, and the rule that images embedded in a markdown
// artifact are existing files inside the artifact directory.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "base/context/context.h"
#include "base/errors/errors.h"
#include "fs/path.h"

namespace brm::noctra_pb {
class SorvaneConfig;
}  // namespace brm::noctra_pb

namespace hov::noctra::utils {

// Where the prompt builder records whether its prompt has the "artifacts" section; a false value
// leaves the artifact directory line out (the section is what explains the directory).
inline constexpr ContextKey<bool> kArtifactsSectionInPromptKey(
    "noctra.artifactsSectionInPrompt");

// The lines joined with newlines, inside "<tag>\n...\n</tag>"; no tag: the joined lines; no
// lines: "".
std::string FormatWithXMLTag(std::string_view tag, std::span<const std::string> lines);

// "Artifact Directory Path: <dir>" for the conversation (or the planner's override id for
// prompts); "" when the context says the prompt has no artifacts section, when there is no id or
// file system, or when the directory cannot be found. config may be null.
std::string ArtifactDirPromptLine(const Context& ctx, const brm::noctra_pb::SorvaneConfig* config,
                                  std::string_view conversation_id, const fs::FileSystemPtr& fs);

// Every image the markdown embeds must resolve, on fs, to an existing file inside
// artifact_dir. Returns one error listing every bad image in order, one line each.
Error ValidateMarkdownArtifact(const Context& ctx, std::string_view markdown,
                               const fs::Path& artifact_dir, const fs::FileSystemPtr& fs);

// The check of one image path of ValidateMarkdownArtifact.
Error ValidateImagePath(const Context& ctx, std::string_view image_path,
                        const fs::Path& artifact_dir, const fs::FileSystemPtr& fs);

}  // namespace hov::noctra::utils
