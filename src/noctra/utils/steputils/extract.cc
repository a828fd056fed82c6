#include "noctra/utils/steputils/extract.h"

#include <vector>

#include "base/log/log.h"
#include "fs/path.h"
#include "noctra/utils/stepfiles/targets.h"
#include "noctra_pb/noctra.pb.h"
#include "pellix_coder/proto/trajectory.pb.h"
#include "utils/errorreport/errorreport.h"

namespace hov::noctra::utils {

namespace pb = ::brm::noctra_pb;

namespace {

class CodeActionExtractor final : public StepExtractor {
 public:
  void ExtractPaths(const Step* step, ExtractPathsFn fn) const override {
    if (step == nullptr || step->type() != pb::NOCTRA_STEP_TYPE_CODE_ACTION) return;
    StepView view(StepPtr(StepPtr(), step));
    auto uri = GetTargetUriFromCodeStep(view);
    if (uri.ok()) fn(*uri, false, {});
  }
};

class ViewFileExtractor final : public StepExtractor {
 public:
  void ExtractPaths(const Step* step, ExtractPathsFn fn) const override {
    if (step == nullptr || step->type() != pb::NOCTRA_STEP_TYPE_VIEW_FILE) return;
    fn(step->view_file().absolute_path_uri(), false, {});
  }
};

class ListDirectoryExtractor final : public StepExtractor {
 public:
  void ExtractPaths(const Step* step, ExtractPathsFn fn) const override {
    if (step == nullptr || step->type() != pb::NOCTRA_STEP_TYPE_LIST_DIRECTORY) return;
    std::vector<std::string> files;
    for (const auto& r : step->list_directory().results()) {
      if (!r.is_dir()) files.push_back(r.name());
    }
    // Only files count: a listing of subdirectories alone names nothing this step touched.
    if (!files.empty()) fn(step->list_directory().directory_path_uri(), false, files);
  }
};

class GrepSearchExtractor final : public StepExtractor {
 public:
  void ExtractPaths(const Step* step, ExtractPathsFn fn) const override {
    if (step == nullptr || step->type() != pb::NOCTRA_STEP_TYPE_GREP_SEARCH) return;
    const auto& grep = step->grep_search();
    if (grep.search_path_uri().empty()) return;
    std::vector<std::string> children;
    children.reserve(grep.results_size());
    for (const auto& r : grep.results()) children.push_back(r.relative_path());
    fn(grep.search_path_uri(), false, children);
  }
};

class FindExtractor final : public StepExtractor {
 public:
  void ExtractPaths(const Step* step, ExtractPathsFn fn) const override {
    if (step == nullptr || step->type() != pb::NOCTRA_STEP_TYPE_FIND) return;
    const auto& find = step->find();
    std::string_view out = find.truncated_output();
    const size_t first = out.find_first_not_of('\n');
    if (find.search_directory().empty() || first == std::string_view::npos) return;
    out = out.substr(first, out.find_last_not_of('\n') - first + 1);
    std::vector<std::string> lines;
    for (size_t start = 0;;) {
      const size_t nl = out.find('\n', start);
      lines.emplace_back(out.substr(start, nl - start));
      if (nl == std::string_view::npos) break;
      start = nl + 1;
    }
    fn(find.search_directory(), true, lines);
  }
};

class CodeSearchExtractor final : public StepExtractor {
 public:
  void ExtractPaths(const Step* step, ExtractPathsFn fn) const override {
    if (step == nullptr || step->type() != pb::NOCTRA_STEP_TYPE_CODE_SEARCH) return;
    for (const auto& r : step->code_search().results()) fn(r.path(), true, {});
  }
};

class GenericStepExtractor final : public StepExtractor {
 public:
  void ExtractPaths(const Step* step, ExtractPathsFn fn) const override {
    if (step == nullptr || step->type() != pb::NOCTRA_STEP_TYPE_GENERIC) return;
    auto payload = UnpackPayload(step);
    if (const auto* rf = dynamic_cast<const ReadFile*>(payload.get());
        rf != nullptr && !rf->path().empty()) {
      fn(rf->path(), true, {});
    }
    if (auto fe = ExtractFileEdit(step); fe != nullptr && !fe->path().empty()) {
      fn(fe->path(), true, {});
    }
  }
};

}  // namespace

const StepExtractor* StepExtractorFor(int step_type) {
  // Stateless singletons, built on first use and never freed.
  static const CodeActionExtractor* const code_action = new CodeActionExtractor();
  static const ListDirectoryExtractor* const list_directory = new ListDirectoryExtractor();
  static const ViewFileExtractor* const view_file = new ViewFileExtractor();
  static const GrepSearchExtractor* const grep_search = new GrepSearchExtractor();
  static const FindExtractor* const find = new FindExtractor();
  static const CodeSearchExtractor* const code_search = new CodeSearchExtractor();
  static const GenericStepExtractor* const generic = new GenericStepExtractor();
  switch (step_type) {
    case pb::NOCTRA_STEP_TYPE_CODE_ACTION:
      return code_action;
    case pb::NOCTRA_STEP_TYPE_LIST_DIRECTORY:
      return list_directory;
    case pb::NOCTRA_STEP_TYPE_VIEW_FILE:
      return view_file;
    case pb::NOCTRA_STEP_TYPE_GREP_SEARCH:
      return grep_search;
    case pb::NOCTRA_STEP_TYPE_FIND:
      return find;
    case pb::NOCTRA_STEP_TYPE_CODE_SEARCH:
      return code_search;
    case pb::NOCTRA_STEP_TYPE_GENERIC:
      return generic;
    default:
      return nullptr;
  }
}

UriSet ExtractURIsFromStep(const Step* step, const fs::FileSystemPtr& fs) {
  UriSet out;
  const StepExtractor* extractor =
      StepExtractorFor(step == nullptr ? pb::NOCTRA_STEP_TYPE_UNSPECIFIED : step->type());
  if (extractor == nullptr) return out;
  extractor->ExtractPaths(step, [&](std::string_view text, bool is_abs_path,
                                    std::span<const std::string> children) {
    Result<fs::Path> path =
        is_abs_path ? fs::AbsolutePath(text, fs) : fs::PathFromURIStringAndFS(text, fs);
    if (!path.ok()) {
      log::V(2).Infof("Error extracting path from %v %s: %v",
                      is_abs_path ? "absolute path" : "uri", text, path.error());
      errorreport::ReportError(path.error());
      return;
    }
    if (children.empty()) {
      out.insert(path->Uri());
      return;
    }
    for (const std::string& child : children) out.insert(path->Join(child).Uri());
  });
  return out;
}

}  // namespace hov::noctra::utils
