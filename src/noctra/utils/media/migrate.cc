// Conversion of the older image records (ImageData, base64 text) into Media items inside
// stored steps, artifact comments and chat prompts. Stored conversations written before media
// items existed are migrated when read, so everything downstream sees only media.
#include <utility>

#include "chat_pb/chat.pb.h"
#include "noctra/utils/media/load.h"
#include "noctra_pb/noctra.pb.h"
#include "pellix_coder/proto/trajectory.pb.h"
#include "trevoxa_common_pb/trevoxa_common.pb.h"

namespace hov::media {
namespace {

using ::brm::noctra_pb::NoctraStepType;
using ::brm::trevoxa_common_pb::McpResourceContent;

// Converts `*older` into `*newer` when the older record is present and the newer one is not;
// clears the older record once converted.
template <class Msg>
Error MigrateSingle(Msg* msg, bool (Msg::*has_old)() const, const ImageData& (Msg::*old)() const,
                    void (Msg::*clear_old)(), bool (Msg::*has_new)() const,
                    Media* (Msg::*mutable_new)()) {
  if (!(msg->*has_old)() || (msg->*has_new)()) return nullptr;
  HOV_ASSIGN_OR_RETURN(Media media, ConvertImageToMedia(&(msg->*old)()));
  *(msg->*mutable_new)() = std::move(media);
  (msg->*clear_old)();
  return nullptr;
}

// Converts an older image list into an empty media list; all or nothing.
template <class OldList, class NewList>
Error MigrateList(OldList* images, NewList* media) {
  if (!media->empty() || images->empty()) return nullptr;
  ConvertedMedia converted = ConvertImagesToMedia(*images);
  if (converted.err) return converted.err;
  media->Reserve(static_cast<int>(converted.media.size()));
  for (Media& m : converted.media) *media->Add() = std::move(m);
  images->Clear();
  return nullptr;
}

}  // namespace

Error MigrateArtifactCommentAttachments(::brm::trevoxa_common_pb::ArtifactComment* comment) {
  using ::brm::trevoxa_common_pb::ArtifactFullFileTarget;
  using ::brm::trevoxa_common_pb::ArtifactImageSelection;
  if (comment == nullptr) return nullptr;
  if (comment->has_full_file()) {
    return MigrateSingle(comment->mutable_full_file(), &ArtifactFullFileTarget::has_image,
                         &ArtifactFullFileTarget::image, &ArtifactFullFileTarget::clear_image,
                         &ArtifactFullFileTarget::has_media,
                         &ArtifactFullFileTarget::mutable_media);
  }
  if (comment->has_selections()) {
    for (auto& selection : *comment->mutable_selections()->mutable_selections()) {
      if (!selection.has_image_selection()) continue;
      HOV_RETURN_IF_ERROR(MigrateSingle(
          selection.mutable_image_selection(), &ArtifactImageSelection::has_cropped_image,
          &ArtifactImageSelection::cropped_image, &ArtifactImageSelection::clear_cropped_image,
          &ArtifactImageSelection::has_cropped_media,
          &ArtifactImageSelection::mutable_cropped_media));
    }
  }
  return nullptr;
}

Error MigrateStepToMedia(::pellix_coder::Step* step) {
  namespace pb = ::brm::noctra_pb;
  if (step == nullptr) return nullptr;
  switch (step->type()) {
    case pb::NOCTRA_STEP_TYPE_VIEW_FILE:
      if (!step->has_view_file()) return nullptr;
      return MigrateSingle(step->mutable_view_file(), &pb::NoctraStepViewFile::has_binary_data,
                           &pb::NoctraStepViewFile::binary_data,
                           &pb::NoctraStepViewFile::clear_binary_data,
                           &pb::NoctraStepViewFile::has_media_data,
                           &pb::NoctraStepViewFile::mutable_media_data);
    case pb::NOCTRA_STEP_TYPE_USER_INPUT: {
      if (!step->has_user_input()) return nullptr;
      pb::NoctraStepUserInput* input = step->mutable_user_input();
      HOV_RETURN_IF_ERROR(MigrateList(input->mutable_images(), input->mutable_media()));
      for (auto& comment : *input->mutable_artifact_comments()) {
        HOV_RETURN_IF_ERROR(MigrateArtifactCommentAttachments(&comment));
      }
      return nullptr;
    }
    case pb::NOCTRA_STEP_TYPE_MCP_TOOL: {
      if (!step->has_mcp_tool()) return nullptr;
      pb::NoctraStepMcpTool* tool = step->mutable_mcp_tool();
      return MigrateList(tool->mutable_images(), tool->mutable_media());
    }
    case pb::NOCTRA_STEP_TYPE_READ_RESOURCE: {
      if (!step->has_read_resource()) return nullptr;
      for (McpResourceContent& content : *step->mutable_read_resource()->mutable_contents()) {
        if (content.data_case() != McpResourceContent::kImage) continue;
        HOV_ASSIGN_OR_RETURN(Media media, ConvertImageToMedia(&content.image()));
        *content.mutable_media_content() = std::move(media);  // replaces the image (one-of)
      }
      return nullptr;
    }
    case pb::NOCTRA_STEP_TYPE_OPEN_BROWSER_URL:
      if (!step->has_open_browser_url()) return nullptr;
      return MigrateSingle(step->mutable_open_browser_url(),
                           &pb::NoctraStepOpenBrowserUrl::has_screenshot,
                           &pb::NoctraStepOpenBrowserUrl::screenshot,
                           &pb::NoctraStepOpenBrowserUrl::clear_screenshot,
                           &pb::NoctraStepOpenBrowserUrl::has_media_screenshot,
                           &pb::NoctraStepOpenBrowserUrl::mutable_media_screenshot);
    case pb::NOCTRA_STEP_TYPE_EXECUTE_BROWSER_JAVASCRIPT:
      if (!step->has_execute_browser_javascript()) return nullptr;
      return MigrateSingle(step->mutable_execute_browser_javascript(),
                           &pb::NoctraStepExecuteBrowserJavaScript::has_screenshot_end,
                           &pb::NoctraStepExecuteBrowserJavaScript::screenshot_end,
                           &pb::NoctraStepExecuteBrowserJavaScript::clear_screenshot_end,
                           &pb::NoctraStepExecuteBrowserJavaScript::has_media_screenshot_end,
                           &pb::NoctraStepExecuteBrowserJavaScript::mutable_media_screenshot_end);
    case pb::NOCTRA_STEP_TYPE_CAPTURE_BROWSER_SCREENSHOT:
      if (!step->has_capture_browser_screenshot()) return nullptr;
      return MigrateSingle(step->mutable_capture_browser_screenshot(),
                           &pb::NoctraStepCaptureBrowserScreenshot::has_screenshot,
                           &pb::NoctraStepCaptureBrowserScreenshot::screenshot,
                           &pb::NoctraStepCaptureBrowserScreenshot::clear_screenshot,
                           &pb::NoctraStepCaptureBrowserScreenshot::has_media_screenshot,
                           &pb::NoctraStepCaptureBrowserScreenshot::mutable_media_screenshot);
    case pb::NOCTRA_STEP_TYPE_GENERATE_IMAGE:
      if (!step->has_generate_image()) return nullptr;
      return MigrateSingle(step->mutable_generate_image(),
                           &pb::NoctraStepGenerateImage::has_generated_image,
                           &pb::NoctraStepGenerateImage::generated_image,
                           &pb::NoctraStepGenerateImage::clear_generated_image,
                           &pb::NoctraStepGenerateImage::has_generated_media,
                           &pb::NoctraStepGenerateImage::mutable_generated_media);
    default:
      return nullptr;
  }
}

Error MigrateChatMessagePromptMedia(::brm::chat_pb::ChatMessagePrompt* prompt) {
  if (prompt == nullptr) return nullptr;
  return MigrateList(prompt->mutable_images(), prompt->mutable_media());
}

}  // namespace hov::media
