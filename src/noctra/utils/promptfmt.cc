#include "noctra/utils/promptfmt.h"

#include <vector>

#include "fs/errors.h"
#include "fs/uri.h"
#include "re2/re2.h"

namespace hov::noctra::utils {

std::string FormatWithXMLTag(std::string_view tag, std::span<const std::string> lines) {
  if (lines.empty()) return "";
  std::string joined;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) joined.push_back('\n');
    joined += lines[i];
  }
  if (tag.empty()) return joined;
  return Sprintf("<%[1]s>\n%[2]s\n</%[1]s>", tag, joined);
}

Error validateImagePath(const Context& ctx, std::string_view image_path,
                        const fs::Path& artifact_dir, const fs::FileSystemPtr& fs) {
  if (image_path.empty()) return New("image path is empty");
  Result<fs::Path> resolved = fs::AbsolutePath(image_path, fs);
  if (!resolved.ok()) {
    if (Is(resolved.error(), fs::ErrPathNotAbsolute)) {
      return New("image path must be absolute (start with /)");
    }
    return Errorf("invalid image path: %w", resolved.error());
  }
  if (resolved->IsRelativeTo(artifact_dir)) {
    if (!resolved->Stat(ctx).ok()) return Errorf("image file does not exist: %s", image_path);
    return Error();
  }
  return Errorf("image path must be within artifact directory %s", artifact_dir);
}

Error ValidateMarkdownArtifact(const Context& ctx, std::string_view markdown,
                               const fs::Path& artifact_dir, const fs::FileSystemPtr& fs) {
  // An image: alternative text in brackets, then in parentheses the shortest target, optional
  // blanks, an optional quoted title, optional blanks.
  static const re2::LazyRE2 kImage = {R"re(!\[[^\]]*\]\((.*?)\s*("(?:.*[^"])")?\s*\))re"};
  std::string problems;
  re2::StringPiece input(markdown.data(), markdown.size());
  re2::StringPiece path;
  while (re2::RE2::FindAndConsume(&input, *kImage, &path)) {
    const std::string_view p(path.data(), path.size());
    if (Error e = validateImagePath(ctx, p, artifact_dir, fs)) {
      if (!problems.empty()) problems.push_back('\n');
      problems += Sprintf("invalid image path %q: %v", p, e);
    }
  }
  if (problems.empty()) return Error();
  return New(problems);
}

}  // namespace hov::noctra::utils
