#include "noctra/artifacts/media.h"

#include <memory>
#include <vector>

#include "absl/random/random.h"
#include "absl/strings/ascii.h"
#include "absl/time/clock.h"
#include "absl/time/time.h"
#include "base/log/log.h"
#include "fs/errors.h"
#include "fs/path.h"
#include "google/protobuf/repeated_ptr_field.h"
#include "noctra/artifacts/paths.h"
#include "trevoxa_common_pb/trevoxa_common.pb.h"

namespace hov::artifacts {
namespace {

struct MimeExtension {
  std::string_view mime;
  std::string_view ext;
};

constexpr MimeExtension kMimeExtensions[] = {
    {"text/css", ".css"},
    {"text/csv", ".csv"},
    {"text/html", ".html"},
    {"text/plain", ".txt"},
    {"text/markdown", ".md"},
    {"text/x-python", ".py"},
    {"text/javascript", ".js"},
    {"text/x-typescript", ".ts"},
    {"application/json", ".json"},
    {"application/pdf", ".pdf"},
    {"application/zip", ".zip"},
    {"application/msword", ".doc"},
    {"application/vnd.ms-excel", ".xls"},
    {"application/vnd.ms-powerpoint", ".ppt"},
    {"application/vnd.oasis.opendocument.text", ".odt"},
    {"application/vnd.oasis.opendocument.spreadsheet", ".ods"},
    {"application/vnd.oasis.opendocument.presentation", ".odp"},
    {"application/vnd.openxmlformats-officedocument.wordprocessingml.document", ".docx"},
    {"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", ".xlsx"},
    {"application/"
     "vnd.openxmlformats-officedocument.presentationml.presentation",
     ".pptx"},
    {"image/png", ".png"},
    {"image/jpg", ".jpg"},
    {"image/jpeg", ".jpg"},
    {"image/gif", ".gif"},
    {"image/bmp", ".bmp"},
    {"image/webp", ".webp"},
    {"image/svg+xml", ".svg"},
    {"video/mp4", ".mp4"},
    {"audio/mp4", ".mp4"},
    {"video/webm", ".webm"},
    {"audio/mp3", ".mp3"},
    {"audio/mpeg", ".mp3"},
    {"audio/ogg", ".ogg"},
    {"audio/m4a", ".m4a"},
    {"audio/aac", ".aac"},
    {"audio/l16", ".l16"},
    {"audio/opus", ".opus"},
    {"audio/webm", ".weba"},
    {"audio/flac", ".flac"},
    {"audio/wav", ".wav"},
    {"audio/wave", ".wav"},
    {"audio/x-wav", ".wav"},
    {"audio/vnd.wave", ".wav"},
    {"video/audio/wav", ".wav"},
    {"video/audio/s16le", ".s16le"},
};

// The display name's own extension, lowered, when it is a short run of letters
// and digits; so a name a user typed can never smuggle a separator or odd
// characters into a file name.
std::string DisplayNameExtension(std::string_view name) {
  if (size_t slash = name.rfind('/'); slash != std::string_view::npos) {
    name.remove_prefix(slash + 1);
  }
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return "";
  std::string_view ext = name.substr(dot + 1);
  if (ext.empty() || ext.size() > 16) return "";
  std::string out = ".";
  for (char c : ext) {
    if (!absl::ascii_isalnum(static_cast<unsigned char>(c))) return "";
    out.push_back(absl::ascii_tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

std::string MediaExtension(const Media& m) {
  std::string_view ext = GetMediaExtension(m.mime_type());
  if (!ext.empty()) return std::string(ext);
  return DisplayNameExtension(m.display_name());
}

SaveOptions ApplyOptions(std::span<const SaveOption> options) {
  SaveOptions o;
  for (const SaveOption& opt : options) {
    if (opt) opt(o);
  }
  return o;
}

// Runs the compressor on m without copying it; a new message comes back only
// when it changed.
std::shared_ptr<const Media> Compress(const Media& m, const media::CompressConfig& config) {
  return media::CompressMedia(std::shared_ptr<const Media>(std::shared_ptr<void>(), &m), config);
}

Error WriteMediaToFile(const Context& ctx, const Media* m, const fs::Path& file) {
  if (m == nullptr) return New("media is nil");
  if (m->payload_case() != Media::kInlineData) return New("media has no inline data");
  if (Error err = file.Dir().MkdirAll(ctx, 0755)) {
    return Errorf("failed to create directory for media: %w", err);
  }
  // Through a temporary file: a reader never sees a half-written medium.
  if (Error err = file.AtomicWrite(ctx, m->inline_data(), 0644)) {
    return Errorf("failed to write media to file: %w", err);
  }
  return nullptr;
}

// Where a saved file is: the operating system's path on the local file system,
// else its URI.
Result<std::string> LocationText(const fs::Path& file) {
  if (file.IsLocalPath()) return file.LocalPath();
  return file.UriString();
}

int64_t NowMillis() { return absl::ToUnixMillis(absl::Now()); }

}  // namespace

SaveOption WithCompressConfig(const media::CompressConfig& config) {
  return [config](SaveOptions& o) { o.compress = config; };
}

std::string_view GetMediaExtension(std::string_view mime_type) {
  for (const MimeExtension& e : kMimeExtensions) {
    if (e.mime == mime_type) return e.ext;
  }
  return "";
}

void SaveMediaAsUserMediaArtifacts(const Context& ctx, const fs::FileSystemPtr& fs,
                                   std::string_view id, std::span<Media* const> media,
                                   std::span<const SaveOption> options) {
  if (media.empty()) return;
  const SaveOptions opts = ApplyOptions(options);
  Result<fs::Path> dir = GetUserMediaArtifactsDirectoryPath(fs, id);
  if (!dir.ok()) {
    log::ErrorContextf(ctx, "Failed to get user uploaded artifacts directory: %v", dir.error());
    return;
  }
  const int64_t ms = NowMillis();
  for (size_t i = 0; i < media.size(); ++i) {
    Media* m = media[i];
    if (m == nullptr) continue;
    std::shared_ptr<const Media> compressed = Compress(*m, opts.compress);
    if (compressed.get() != m) {
      m->set_mime_type(compressed->mime_type());
      if (compressed->payload_case() == Media::kInlineData) {
        m->set_inline_data(compressed->inline_data());
      }
    }
    compressed.reset();
    std::string name = media.size() == 1 ? Sprintf("uploaded_media_%d", ms)
                                         : Sprintf("uploaded_media_%d_%d", i, ms);
    name += MediaExtension(*m);
    const fs::Path file = dir->Join(name);
    if (Error err = WriteMediaToFile(ctx, m, file)) {
      log::ErrorContextf(ctx, "Failed to save media %d: %v", i, err);
      m->clear_uri();
      // The bytes stay: with no file to point at they are the only copy of the
      // medium.
      continue;
    }
    Result<std::string> location = LocationText(file);
    if (!location.ok()) {
      log::ErrorContextf(ctx, "Failed to get local path for media %d: %v", i, location.error());
      m->clear_uri();
      continue;
    }
    m->set_uri(std::move(*location));
    // Images stay inline because models read them directly; other kinds are
    // read from the file.
    if (!m->mime_type().starts_with("image/")) m->set_inline_data("");
  }
}

void SaveMediaAsUserMediaArtifacts(const Context& ctx, const fs::FileSystemPtr& fs,
                                   std::string_view id,
                                   google::protobuf::RepeatedPtrField<Media>* media,
                                   std::span<const SaveOption> options) {
  if (media == nullptr || media->empty()) return;
  std::vector<Media*> ptrs(media->pointer_begin(), media->pointer_end());
  SaveMediaAsUserMediaArtifacts(ctx, fs, id, ptrs, options);
}

Result<std::string> SaveMediaToTempStorage(const Context& ctx, const fs::FileSystemPtr& fs,
                                           const Media* media, std::string_view id,
                                           std::string_view file_name,
                                           std::span<const SaveOption> options) {
  if (media == nullptr) return New("media is required");
  const SaveOptions opts = ApplyOptions(options);
  if (media->payload_case() != Media::kInlineData || media->inline_data().empty()) {
    return New("media must have inline_data populated");
  }
  // The name is joined to the directory, so it must stay one component inside
  // it.
  if (!file_name.empty()) HOV_RETURN_IF_ERROR(ValidatePathComponent("file name", file_name));
  Result<fs::Path> dir =
      id.empty() ? GetTempMediaStoragePath(fs) : GetTempMediaStoragePathForSorvane(fs, id);
  if (!dir.ok()) return Errorf("failed to get temp media storage path: %w", dir.error());
  std::shared_ptr<const Media> compressed = Compress(*media, opts.compress);
  std::string name;
  if (!file_name.empty()) {
    name = std::string(file_name);
  } else {
    thread_local absl::BitGen gen;
    name = Sprintf("media_%d_%08x%s", NowMillis(), absl::Uniform<uint32_t>(gen),
                   MediaExtension(*compressed));
  }
  const fs::Path file = dir->Join(name);
  HOV_RETURN_IF_ERROR(WriteMediaToFile(ctx, compressed.get(), file));
  Result<std::string> location = LocationText(file);
  if (!location.ok()) return Errorf("failed to get local path: %w", location.error());
  return location;
}

std::string SaveTranscriptMedia(const Context& ctx, const fs::FileSystemPtr& fs,
                                std::string_view id, int64_t step_index, int64_t media_index,
                                const Media& media) {
  if (fs == nullptr || media.payload_case() != Media::kInlineData || media.inline_data().empty()) {
    return "";
  }
  Result<fs::Path> dir = GetTranscriptMediaDirectoryPath(fs, id);
  if (!dir.ok()) return "";
  const fs::Path file = dir->Join(
      Sprintf("step_%d_media_%d%s", step_index, media_index, GetMediaExtension(media.mime_type())));
  const std::string& bytes = media.inline_data();
  Result<fs::FileInfo> info = file.Stat(ctx);
  const bool same_size =
      info.ok() && !info->IsDir() && info->size == static_cast<int64_t>(bytes.size());
  if (!same_size) {
    if (dir->MkdirAll(ctx, 0755)) return "";
    if (file.AtomicWrite(ctx, bytes, 0644)) return "";
  }
  return file.UriString();
}

Error CleanupTempMediaForSorvane(const Context& ctx, const fs::FileSystemPtr& fs,
                                 std::string_view id) {
  Result<fs::Path> temp = GetTempMediaStoragePathForSorvane(fs, id);
  if (!temp.ok()) return Errorf("failed to get temp media storage path: %w", temp.error());
  if (temp->Stat(ctx).ok()) {
    if (Error err = temp->RemoveAll(ctx)) {
      log::ErrorContextf(ctx, "failed to remove temp media directory: %v", err);
    }
  }
  // The id passed the component check above, so the join below stays one level
  // deep.
  Result<fs::Path> app = fs->AppDataDir();
  if (!app.ok()) return Errorf("failed to get app data directory: %w", app.error());
  const fs::Path recordings = app->Join({kBrowserRecordingsDirName, id});
  if (recordings.Stat(ctx).ok()) {
    if (Error err = recordings.RemoveAll(ctx)) {
      log::ErrorContextf(ctx, "failed to remove browser recordings directory: %v", err);
    }
  }
  return nullptr;
}

}  // namespace hov::artifacts
