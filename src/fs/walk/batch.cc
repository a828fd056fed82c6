#include "fs/walk/batch.h"

#include <string>

#include "fs/uri.h"

namespace hov::fs {
namespace {

// The file system that serves all of paths in one call through capability Cap, or null when
// there is none (no capability, or paths on different file-system objects).
template <class Cap, class P>
const Cap* BatchCapability(std::span<const P> paths, std::vector<std::string>* texts) {
  const FileSystemPtr& first = paths.front().GetFS();
  const Cap* cap = AsFS<Cap>(first);
  if (cap == nullptr) return nullptr;
  texts->reserve(paths.size());
  for (const P& p : paths) {
    if (p.GetFS() != first) return nullptr;
    texts->push_back(p.RawPath());
  }
  return cap;
}

// Turns the capability's answer into the batched form (see the header).
template <class T>
Result<Batched<T>> Finish(Result<std::vector<T>> got, std::string_view what, size_t want,
                          std::string_view unit) {
  if (!got.ok()) {
    if (Is(got.error(), ErrNotImplemented)) return Batched<T>{};
    return errors::WithStack(std::move(got).error());
  }
  if (got->size() != want) {
    return errors::Newf("%s returned %d results for %d %s", what, got->size(), want, unit);
  }
  return Batched<T>{true, *std::move(got)};
}

}  // namespace

Result<Batched<StatResult>> StatMulti(const Context& ctx, std::span<const Path> paths) {
  if (paths.empty()) return Batched<StatResult>{true, {}};
  std::vector<std::string> texts;
  const MultiStatter* cap = BatchCapability<MultiStatter>(paths, &texts);
  if (cap == nullptr) return Batched<StatResult>{};
  return Finish(cap->StatMulti(ctx, texts), "StatMulti", paths.size(), "paths");
}

Result<Batched<ReadFileResult>> ReadFiles(const Context& ctx, std::span<const Path> paths) {
  if (paths.empty()) return Batched<ReadFileResult>{true, {}};
  std::vector<std::string> texts;
  const MultiFileReader* cap = BatchCapability<MultiFileReader>(paths, &texts);
  if (cap == nullptr) return Batched<ReadFileResult>{};
  return Finish(cap->ReadFiles(ctx, texts), "ReadFiles", paths.size(), "paths");
}

Result<Batched<FindFilesDirResult>> FindFiles(const Context& ctx, std::span<const Path> roots,
                                              std::string_view pattern, int limit) {
  if (roots.empty()) return Batched<FindFilesDirResult>{true, {}};
  std::vector<std::string> texts;
  const RecursiveFileFinder* cap = BatchCapability<RecursiveFileFinder>(roots, &texts);
  if (cap == nullptr) return Batched<FindFilesDirResult>{};
  HOV_ASSIGN_OR_RETURN(Batched<FindFilesResult> found,
                       Finish(cap->FindFiles(ctx, texts, pattern, limit), "FindFiles",
                              roots.size(), "roots"));
  if (!found.supported) return Batched<FindFilesDirResult>{};
  Batched<FindFilesDirResult> out{true, {}};
  out.results.reserve(found.results.size());
  for (size_t i = 0; i < found.results.size(); ++i) {
    FindFilesResult& r = found.results[i];
    FindFilesDirResult d;
    if (r.Err) d.Err = errors::WithStack(std::move(r.Err));
    d.Paths.reserve(r.Paths.size());
    for (const std::string& text : r.Paths) {
      std::string abs = "/";
      abs.append(std::string_view(text).substr(text.starts_with('/') ? 1 : 0));
      Result<Path> p = AbsolutePath(abs, roots[i].GetFS());
      if (!p.ok()) return errors::WithStack(std::move(p).error());
      d.Paths.push_back(*std::move(p));
    }
    out.results.push_back(std::move(d));
  }
  return out;
}

Result<PathFindFilesResult> FindFilesBelow(const Context& ctx, const Path& dir,
                                           std::string_view pattern, int limit) {
  HOV_ASSIGN_OR_RETURN(Batched<FindFilesDirResult> found,
                       FindFiles(ctx, std::span<const Path>(&dir, 1), pattern, limit));
  if (!found.supported) return PathFindFilesResult{};
  FindFilesDirResult& first = found.results.front();
  if (first.Err) return std::move(first.Err);
  return PathFindFilesResult{true, std::move(first.Paths)};
}

}  // namespace hov::fs
