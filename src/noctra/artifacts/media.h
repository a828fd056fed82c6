// Media files of conversations: the bytes of user uploads, temporary media and media referenced by
// transcript lines are written to files in the artifacts tree, so that messages can point at a
// file instead of carrying the bytes. Images are compressed first (except transcript media).
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "base/context/context.h"
#include "base/errors/errors.h"
#include "fs/filesystem.h"
#include "media/compress/compress.h"

namespace google::protobuf {
template <typename T>
class RepeatedPtrField;
}  // namespace google::protobuf

namespace hov::artifacts {

using Media = ::brm::trevoxa_common_pb::Media;

struct SaveOptions {
  media::CompressConfig compress;
};
using SaveOption = std::function<void(SaveOptions&)>;

// Replaces the whole compression configuration.
SaveOption WithCompressConfig(const media::CompressConfig& config);

// The extension (".png") for an exact, case-sensitive MIME type; "" for any
// other.
std::string_view GetMediaExtension(std::string_view mime_type);

// Saves each medium into brain/{id}/.user_uploaded and updates it in place: a
// compressed image takes the new type and bytes, a saved medium gets its file
// location as `uri` (cleared when saving failed), and media other than images
// keep empty inline bytes. Null entries are passed over but keep their
// position. Never fails: failures are logged per medium.
void SaveMediaAsUserMediaArtifacts(const Context& ctx, const fs::FileSystemPtr& fs,
                                   std::string_view id, std::span<Media* const> media,
                                   std::span<const SaveOption> options = {});
void SaveMediaAsUserMediaArtifacts(const Context& ctx, const fs::FileSystemPtr& fs,
                                   std::string_view id,
                                   google::protobuf::RepeatedPtrField<Media>* media,
                                   std::span<const SaveOption> options = {});

// Saves one medium into brain/{id}/.tempmediaStorage (brain/tempmediaStorage
// for an empty id) as file_name, or a generated name when file_name is empty.
// Returns the file's location text: its local path on the local file system,
// else its URI.
Result<std::string> SaveMediaToTempStorage(const Context& ctx, const fs::FileSystemPtr& fs,
                                           const Media* media, std::string_view id,
                                           std::string_view file_name,
                                           std::span<const SaveOption> options = {});

// Writes the inline bytes, uncompressed, to step_{step}_media_{index}{ext} in
// the conversation's transcript media directory (skipped when a file of the
// same size is there) and returns its URI; "" when there are no inline bytes,
// no file system, or anything fails.
std::string SaveTranscriptMedia(const Context& ctx, const fs::FileSystemPtr& fs,
                                std::string_view id, int64_t step_index, int64_t media_index,
                                const Media& media);

// Removes brain/{id}/.tempmediaStorage and browser_recordings/{id}. Fails only
// when a location cannot be resolved; removal failures are logged.
Error CleanupTempMediaForSorvane(const Context& ctx, const fs::FileSystemPtr& fs,
                                 std::string_view id);

}  // namespace hov::artifacts
