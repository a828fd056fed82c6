#include "noctra/utils/media/load.h"

#include <utility>

#include "base/strfmt/strfmt.h"
#include "fs/uri.h"
#include "noctra/utils/media/base64.h"
#include "noctra/utils/media/detect.h"
#include "trevoxa_common_pb/trevoxa_common.pb.h"

namespace hov::media {
namespace {

// "failed to build path ...: cause", recognised as ErrFailedToResolveMediaPath without that text
// changing the message callers show.
class ResolvePathError : public ErrorNode {
 public:
  ResolvePathError(std::string message, Error cause)
      : message_(std::move(message)), causes_{std::move(cause)} {}
  std::string Message() const override { return message_; }
  std::span<const Error> Causes() const override { return causes_; }
  bool Is(const ErrorNode& target) const override {
    return &target == ErrFailedToResolveMediaPath.node();
  }

 private:
  std::string message_;
  Error causes_[1];
};

std::string MediaNoteLabel(const Media& media) {
  std::string label;
  if (!media.uri().empty()) label += Sprintf(" %q", media.uri());
  if (!media.display_name().empty()) label += Sprintf(" (uploaded as %q)", media.display_name());
  return label;
}

bool HasInlineBytes(const Media& media) {
  return media.payload_case() == Media::kInlineData && !media.inline_data().empty();
}

bool IsHTTPURI(std::string_view uri) {
  return uri.starts_with("http://") || uri.starts_with("https://");
}

bool IsImageType(std::string_view mime) { return mime.starts_with("image/"); }

}  // namespace

ResolvedMedia::ResolvedMedia() = default;
ResolvedMedia::ResolvedMedia(ResolvedMedia&&) noexcept = default;
ResolvedMedia& ResolvedMedia::operator=(ResolvedMedia&&) noexcept = default;
ResolvedMedia::~ResolvedMedia() = default;

std::string UnsupportedMediaNote(const Media& media) {
  std::string note = Sprintf("[file%s was omitted because its type %q is unsupported by the model",
                             MediaNoteLabel(media), media.mime_type());
  if (!media.uri().empty()) note += "; read it from that path if needed";
  note += "]";
  return note;
}

std::string DroppedMediaNote(const Media& media) {
  return Sprintf("[file%s could not be loaded and was omitted]", MediaNoteLabel(media));
}

Result<fs::Path> MediaPath(std::string_view uri_or_path, const fs::FileSystemPtr& fs) {
  if (fs == nullptr) return Errorf("no filesystem available for media path %s", uri_or_path);
  const std::string prefix = fs->URISchemePrefix();
  if (!prefix.empty() && uri_or_path.starts_with(prefix)) {
    return fs::PathFromURIStringAndFS(uri_or_path, fs);
  }
  return fs::AbsolutePath(uri_or_path, fs);
}

Result<std::string> MediaData(const Context& ctx, const Media& media,
                              const fs::FileSystemPtr& fs) {
  if (HasInlineBytes(media)) return media.inline_data();
  if (media.has_blobref()) return std::string();
  if (media.uri().empty()) return New("media has no inline data, blobref, or uri");
  if (fs == nullptr) return Errorf("no filesystem available to read media uri %s", media.uri());
  Result<fs::Path> path = MediaPath(media.uri(), fs);
  if (!path.ok()) {
    return Errorf("failed to build path for media uri %s: %w", media.uri(), path.error());
  }
  Result<std::string> data = path->ReadFile(ctx);
  if (!data.ok()) return Errorf("failed to read media uri %s: %w", media.uri(), data.error());
  return std::move(data).value();
}

ResolvedMedia ResolveMedia(const Context& ctx, const Media& media, const fs::FileSystemPtr& fs) {
  ResolvedMedia out;
  out.media = std::make_unique<Media>(media);
  Media& copy = *out.media;
  if (copy.has_blobref()) {
    // The blob travels by reference elsewhere; the request carries an empty inline payload.
    copy.set_inline_data(std::string());
    return out;
  }
  if (HasInlineBytes(copy) || copy.uri().empty()) return out;
  if (IsHTTPURI(copy.uri()) || fs == nullptr) return out;

  Result<fs::Path> path = MediaPath(copy.uri(), fs);
  if (!path.ok()) {
    out.err = MakeError<ResolvePathError>(
        Sprintf("failed to build path for media uri %s: %s", copy.uri(), path.error().Message()),
        path.error());
    return out;
  }
  Result<std::string> data = path->ReadFile(ctx);
  if (!data.ok()) {
    out.err = Errorf("failed to fetch media from %s: %w", copy.uri(), data.error());
    out.media.reset();
    return out;
  }
  if (!data->empty()) {
    const std::string detected = DetectMimeType(copy.uri(), *data);
    copy.set_inline_data(std::move(data).value());
    if (copy.mime_type().empty() || (IsImageType(copy.mime_type()) && IsImageType(detected))) {
      copy.set_mime_type(detected);
    }
  }
  return out;
}

Result<Media> ConvertImageToMedia(const ImageData* image) {
  if (image == nullptr) return New("cannot convert nil image to media");
  Result<std::string> bytes = DecodeStdBase64(image->base64_data());
  if (!bytes.ok()) return Errorf("failed to decode base64 image data: %w", bytes.error());
  Media media;
  media.set_mime_type(image->mime_type());
  media.set_inline_data(std::move(bytes).value());
  media.set_description(image->caption());
  media.set_uri(image->uri());
  return media;
}

ConvertedMedia ConvertImagesToMedia(std::span<const ImageData* const> images) {
  ConvertedMedia out;
  out.media.reserve(images.size());
  std::vector<Error> errs;
  for (const ImageData* image : images) {
    Result<Media> m = ConvertImageToMedia(image);
    if (m.ok()) {
      out.media.push_back(std::move(m).value());
    } else {
      errs.push_back(m.error());
    }
  }
  out.err = Join(errs);
  return out;
}

}  // namespace hov::media
