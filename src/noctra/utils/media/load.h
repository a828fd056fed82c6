// Loading a media item's bytes from wherever they live (inline, a blob, a file named by URI),
// the copy of a media item that a model request carries, the notes that stand in for media a
// model cannot take, and the conversion of the older base64 image records into media items in
// stored steps and chat prompts.
#pragma once

#include <concepts>
#include <memory>
#include <ranges>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/context/context.h"
#include "base/errors/errors.h"
#include "fs/filesystem.h"
#include "fs/path.h"

namespace brm::trevoxa_common_pb {
class Media;
class ImageData;
class ArtifactComment;
}  // namespace brm::trevoxa_common_pb
namespace brm::chat_pb {
class ChatMessagePrompt;
}  // namespace brm::chat_pb
namespace pellix_coder {
class Step;
}  // namespace pellix_coder

namespace hov::media {

using Media = ::brm::trevoxa_common_pb::Media;
using ImageData = ::brm::trevoxa_common_pb::ImageData;

// Marks the path failures of ResolveMedia, so that callers can keep the unresolved item for them
// and drop it after any other failure. Test with hov::Is.
HOV_SENTINEL_ERROR(ErrFailedToResolveMediaPath, "failed to resolve media path");

// ---- Notes for media left out of a model request ----

// "[file "uri" (uploaded as "name") was omitted because its type "mime" is unsupported by the
// model; read it from that path if needed]"; the label and the hint only where the item has them.
std::string UnsupportedMediaNote(const Media& media);
// "[file "uri" (uploaded as "name") could not be loaded and was omitted]".
std::string DroppedMediaNote(const Media& media);

// ---- Loading ----

// The path of a media URI (of the file system's own scheme) or absolute path on `fs`.
Result<fs::Path> MediaPath(std::string_view uri_or_path, const fs::FileSystemPtr& fs);

// The media's bytes: inline bytes as they are; empty (and no error) for a blob reference;
// otherwise the file its uri names, read through `fs` (which may be null: then an error).
Result<std::string> MediaData(const Context& ctx, const Media& media,
                              const fs::FileSystemPtr& fs);

// What ResolveMedia gives back: a copy of the media, an error, or both (a path failure, marked
// with ErrFailedToResolveMediaPath, comes with the unresolved copy).
struct ResolvedMedia {
  ResolvedMedia();
  ResolvedMedia(ResolvedMedia&&) noexcept;
  ResolvedMedia& operator=(ResolvedMedia&&) noexcept;
  ~ResolvedMedia();

  std::unique_ptr<Media> media;  // null when there is no copy
  Error err;
};

// A copy of `media` with its bytes inline where they can be loaded from a local file (http(s)
// URIs are never fetched; a blob reference becomes empty inline data). A loaded file's detected
// type replaces an empty type, and an image type when it detects as another image type.
ResolvedMedia ResolveMedia(const Context& ctx, const Media& media, const fs::FileSystemPtr& fs);

// ---- Older image records ----

// An ImageData (base64 text) as a Media with inline bytes; a null record is an error.
Result<Media> ConvertImageToMedia(const ImageData* image);

struct ConvertedMedia {
  std::vector<Media> media;  // the successes, in order
  Error err;                 // the failures joined; none when all converted
};
ConvertedMedia ConvertImagesToMedia(std::span<const ImageData* const> images);
template <class Container>  // any range of ImageData (e.g. a RepeatedPtrField)
  requires std::same_as<std::ranges::range_value_t<Container>, ImageData>
ConvertedMedia ConvertImagesToMedia(const Container& images) {
  std::vector<const ImageData*> ptrs;
  ptrs.reserve(images.size());
  for (const auto& image : images) ptrs.push_back(&image);
  return ConvertImagesToMedia(std::span<const ImageData* const>(ptrs));
}

// Converts the older image fields of a stored step's payload into their media fields, in place.
// A field whose media form is already set is left alone; a failure stops the conversion and is
// returned, leaving the failing field as it was.
Error MigrateStepToMedia(::pellix_coder::Step* step);
// Same for a chat prompt: its images move into media only when all convert.
Error MigrateChatMessagePromptMedia(::brm::chat_pb::ChatMessagePrompt* prompt);
// Same for the image attachments of one artifact comment.
Error MigrateArtifactCommentAttachments(
    ::brm::trevoxa_common_pb::ArtifactComment* comment);

}  // namespace hov::media
