#include "noctra/utils/promptfmt.h"

#include <vector>

#include "fs/errors.h"
#include "fs/uri.h"
#include "noctra/artifacts/paths.h"
#include "noctra_pb/noctra.pb.h"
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

namespace {

// The id the prompt shows: the conversational planner may substitute another conversation's.
std::string_view PromptConversationID(const brm::noctra_pb::SorvaneConfig* config,
                                      std::string_view conversation_id) {
  if (config == nullptr) return conversation_id;
  using Planner = brm::noctra_pb::SorvanePlannerConfig;
  const Planner& planner = config->planner_config();
  const brm::noctra_pb::SorvaneConversationalPlannerConfig* conversational = nullptr;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  switch (planner.planner_type_config_case()) {
    case Planner::kConversational:
      conversational = &planner.conversational();
      break;
    case Planner::kVelmar:
      conversational = &planner.velmar();
      break;
    case Planner::kTovik:
      conversational = &planner.tovik();
      break;
    case Planner::kVelmarMinimal:
      conversational = &planner.velmar_minimal();
      break;
    default:
      break;
  }
#pragma GCC diagnostic pop
  if (conversational != nullptr && !conversational->override_sorvane_id_for_prompt().empty()) {
    return conversational->override_sorvane_id_for_prompt();
  }
  return conversation_id;
}

}  // namespace

std::string ArtifactDirPromptLine(const Context& ctx, const brm::noctra_pb::SorvaneConfig* config,
                                  std::string_view conversation_id, const fs::FileSystemPtr& fs) {
  if (const bool* shown = ctx.Value(kArtifactsSectionInPromptKey); shown != nullptr && !*shown) {
    return "";
  }
  const std::string_view id = PromptConversationID(config, conversation_id);
  if (id.empty() || fs == nullptr) return "";
  Result<fs::Path> dir = ::hov::artifacts::GetArtifactDirectoryPath(fs, id);
  if (!dir.ok()) return "";
  return Sprintf("Artifact Directory Path: %s", dir->DisplayString());
}

Error ValidateImagePath(const Context& ctx, std::string_view image_path,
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
    if (Error e = ValidateImagePath(ctx, p, artifact_dir, fs)) {
      if (!problems.empty()) problems.push_back('\n');
      problems += Sprintf("invalid image path %q: %v", p, e);
    }
  }
  if (problems.empty()) return Error();
  return New(problems);
}

}  // namespace hov::noctra::utils
