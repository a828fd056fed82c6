// The files and directories a step touched, whatever its kind: one path extractor per step type
// that names files, and ExtractURIsFromStep, which turns what the extractor reports into file
// URIs (the files a revert must restore, for example).
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "absl/container/flat_hash_set.h"
#include "absl/functional/function_ref.h"
#include "absl/hash/hash.h"
#include "fs/filesystem.h"
#include "fs/uri.h"
#include "noctra/utils/steputils/trajectory.h"

namespace hov::noctra::utils {

// Called with a file or directory (an absolute local path when is_abs_path, else a URI) and the
// names of children below it; with no children the text itself is meant.
using ExtractPathsFn = absl::FunctionRef<void(std::string_view text, bool is_abs_path,
                                              std::span<const std::string> children)>;

// Reports the paths one kind of step names. Implementations hold no data; they ignore a null
// step and a step of another type.
class StepExtractor {
 public:
  virtual ~StepExtractor() = default;
  virtual void ExtractPaths(const Step* step, ExtractPathsFn fn) const = 0;
};

// The extractor for a step type; null when that type names no files.
const StepExtractor* StepExtractorFor(int step_type);

struct UriHash {
  size_t operator()(const fs::Uri& u) const { return absl::Hash<std::string>()(u.String()); }
};
using UriSet = absl::flat_hash_set<fs::Uri, UriHash>;

// The file URIs a step names, as paths on fs. A text that is not a valid path is logged and
// reported, and the others are still returned.
UriSet ExtractURIsFromStep(const Step* step, const fs::FileSystemPtr& fs);

}  // namespace hov::noctra::utils
