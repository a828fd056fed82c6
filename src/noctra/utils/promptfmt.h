// Prompt building and artifact checks: XML-style tags around model input, and the rule that
// images embedded in a markdown artifact are existing files inside the artifact directory.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "base/context/context.h"
#include "base/errors/errors.h"
#include "fs/path.h"

namespace hov::noctra::utils {

// The lines joined with newlines, inside "<tag>\n...\n</tag>"; no tag: the joined lines; no
// lines: "".
std::string FormatWithXMLTag(std::string_view tag, std::span<const std::string> lines);

// Every image the markdown embeds must resolve, on fs, to an existing file inside
// artifact_dir. Returns one error listing every bad image in order, one line each.
Error ValidateMarkdownArtifact(const Context& ctx, std::string_view markdown,
                               const fs::Path& artifact_dir, const fs::FileSystemPtr& fs);

// The check of one image path of ValidateMarkdownArtifact.
Error validateImagePath(const Context& ctx, std::string_view image_path,  // NOLINT
                        const fs::Path& artifact_dir, const fs::FileSystemPtr& fs);

}  // namespace hov::noctra::utils
