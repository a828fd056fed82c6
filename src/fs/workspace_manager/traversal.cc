#include "fs/workspace_manager/traversal.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/log/log.h"
#include "base/sync/channel.h"
#include "base/task/task.h"
#include "fs/fsutil/hidden.h"
#include "fs/walk/walk.h"
#include "fs/workspace_manager/workspace_info.h"
#include "utils/errorreport/errorreport.h"

namespace hov::workspace_manager {
namespace {

bool IsImageExt(std::string_view name) {
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string_view ext = name.substr(dot);
  return ext == ".png" || ext == ".jpg" || ext == ".jpeg" || ext == ".gif";
}

std::string DisplayOrRaw(const fs::Uri& uri) {
  Result<std::string> d = fs::DisplayURI(uri.String());
  return d.ok() ? *std::move(d) : uri.String();
}

}  // namespace

Error ShouldIgnorePath(const Context& ctx, const fs::Path& path,
                       const ShouldIgnorePathOptions& opts) {
  Result<fs::FileInfo> info = path.Stat(ctx);
  if (!info.ok() && !opts.allow_stat_failure) return errors::WithStack(info.error());
  if (info.ok() && info->IsDir() && opts.ignore_directories) {
    return errors::Wrapf(fs::ErrContentNotValidForParsing, "is a directory");
  }
  if (IsImageExt(path.Name())) {
    return errors::Wrapf(fs::ErrContentNotValidForParsing, "is an image");
  }
  fs::Uri uri = path.Uri();
  Result<fs::Path> safe = SafePathFromURI(uri.String(), path.GetFS());
  if (!safe.ok()) return errors::WithStack(safe.error());
  if (fs::ShouldIgnoreFromPathComponents(*safe, opts.BaseDir)) {
    return errors::Wrapf(fs::ErrIgnoreURI, "%s is hidden", uri.String());
  }
  if (opts.ignore_rules != nullptr) {
    bool ignored = info.ok() ? opts.ignore_rules->ShouldIgnore(ctx, *safe, info->IsDir())
                             : opts.ignore_rules->ShouldIgnore(ctx, *safe, false) ||
                                   opts.ignore_rules->ShouldIgnore(ctx, *safe, true);
    if (ignored) {
      return errors::Wrapf(fs::ErrContentNotValidForParsing, "path is ignored by .gitignore: %v",
                           safe->DisplayString());
    }
  }
  return Error();
}

namespace {

// What ShouldIgnorePath decides for an entry met by the walk, without its work per path: the
// directories above were judged on the way down and their components are kept, and the entry's
// type comes with the listing (only a link needs a stat, to judge what it points to).
bool WalkEntryIgnored(const Context& ctx, const fs::Path& path, const fs::DirEntry& entry,
                      const gitignore::DirIgnore* rules) {
  bool is_dir = entry.IsDir();
  if ((entry.Type() & fs::ModeSymlink) != 0) {
    Result<fs::FileInfo> target = path.Stat(ctx);
    if (!target.ok()) return true;
    is_dir = target->IsDir();
  }
  if (IsImageExt(entry.Name())) return true;
  return rules != nullptr && rules->ShouldIgnore(entry.Name(), is_dir);
}

}  // namespace

Error VisitWorkspaceFilesWithLimit(const Context& ctx, const fs::Path& root,
                                   const gitignore::GitIgnoreV2Ptr& rules, int limit,
                                   bool ignore_nothing, const VisitFileFunc& visit) {
  if (root.IsZero()) return Error();
  int count = 0;
  // The decisions for the entries of each directory the walk is in, by depth.
  std::vector<gitignore::DirIgnorePtr> dir_rules;
  Error err = fs::WalkDirWithDepth(
      ctx, root,
      [&](const fs::Path& path, const fs::DirEntry* entry, const Error& walk_err,
          int depth) -> Error {
        if (walk_err) {
          // The entry vanished while we walked: nothing below it to list.
          if (Is(walk_err, fs::ErrNotExist)) return Error();
          return walk_err;
        }
        if (limit >= 1 && count >= limit) return Error(ErrWorkspaceTraversalLimitReached);
        // Counted now: nothing below reads the count before the next entry.
        ++count;
        const bool is_dir = entry->IsDir();
        // A file answers nil to be left out: SkipDir from a file would drop its siblings.
        const Error skip = is_dir ? Error(fs::SkipDir) : Error();
        if (!ignore_nothing) {
          if (fs::ShouldIgnoreFromPathComponent(entry->Name())) return skip;
          // The directories the walk has left are done with.
          dir_rules.resize(depth);
          if (depth > 0 && WalkEntryIgnored(ctx, path, *entry, dir_rules.back().get())) {
            return skip;
          }
          if (is_dir) {
            dir_rules.push_back(depth == 0 ? gitignore::IgnoreForDir(ctx, rules, path)
                                : dir_rules.back() == nullptr
                                    ? nullptr
                                    : dir_rules.back()->Enter(ctx, entry->Name()));
          }
        }
        if (is_dir) return Error();
        Error visit_err = visit(path, *entry);
        if (visit_err && !Is(visit_err, fs::ErrNotExist)) return visit_err;
        return Error();
      });
  if (err) return errors::WithStack(std::move(err));
  return Error();
}

namespace {

// Files of the walk waiting for their information, and what was read for them.
struct StatBatch {
  std::vector<std::pair<fs::Path, fs::DirEntry>> files;
  std::vector<std::pair<fs::Uri, FileDetail>> found;
};
using StatBatchPtr = std::unique_ptr<StatBatch>;

// Reads the information of a batch's files. Files that cannot be stat'ed are passed over, as
// the walk passes over entries it cannot judge.
void StatFiles(StatBatch& batch) {
  batch.found.reserve(batch.files.size());
  for (const auto& [path, entry] : batch.files) {
    Result<fs::FileInfo> info = entry.Info();
    if (!info.ok()) continue;
    batch.found.emplace_back(path.Uri(), FileDetail{info->size, info->mod_time, info->IsDir()});
  }
}

// Reads the information of the files the walk lists on a few task threads while the walk goes
// on (on a large tree one stat per listed file costs about as much as the walk itself), and
// puts the results into the tree on the walking thread. The workers start with the first full
// batch, so a small listing stays on the calling thread.
class ConcurrentStatter {
 public:
  explicit ConcurrentStatter(radix::UriTree<FileDetail>& out)
      : out_(out), batch_(std::make_unique<StatBatch>()) {}
  ConcurrentStatter(const ConcurrentStatter&) = delete;
  ConcurrentStatter& operator=(const ConcurrentStatter&) = delete;
  ~ConcurrentStatter() { Finish(); }

  void Add(const fs::Path& path, const fs::DirEntry& entry) {
    batch_->files.emplace_back(path, entry);
    if (batch_->files.size() >= kBatchFiles) Submit();
  }

  // Waits for every batch and puts its files into the tree.
  void Finish() {
    if (todo_.is_nil()) {
      StatFiles(*batch_);
      Insert(*batch_);
      batch_->files.clear();
      return;
    }
    if (!batch_->files.empty()) Submit();
    while (in_flight_ > 0) Receive(done_.Recv());
    todo_.Close();
    todo_ = Channel<StatBatchPtr>();
  }

 private:
  // Enough batches in flight to keep the workers busy, few enough that the directories their
  // entries hold stay within the budget of held descriptors (beyond it a stat resolves the
  // whole path).
  static constexpr size_t kBatchFiles = 256;
  static constexpr size_t kMaxInFlight = 4;
  static constexpr int kWorkers = 4;

  void Start() {
    todo_ = Channel<StatBatchPtr>::Make(kMaxInFlight);
    // As large as the batches in flight, so that a worker never waits to hand one back.
    done_ = Channel<StatBatchPtr>::Make(kMaxInFlight);
    for (int i = 0; i < kWorkers; ++i) {
      task::Go("workspace-stat", [todo = todo_, done = done_] {
        while (std::optional<StatBatchPtr> batch = todo.Recv()) {
          StatFiles(**batch);
          done.Send(*std::move(batch));
        }
      });
    }
  }

  void Submit() {
    if (todo_.is_nil()) Start();
    if (in_flight_ == kMaxInFlight) Receive(done_.Recv());
    todo_.Send(std::move(batch_));
    ++in_flight_;
    while (std::optional<StatBatchPtr> ready = done_.TryRecv()) Receive(std::move(ready));
    if (spare_.empty()) {
      batch_ = std::make_unique<StatBatch>();
    } else {
      batch_ = std::move(spare_.back());
      spare_.pop_back();
    }
  }

  // Takes a batch back from the workers. It is emptied here rather than on a worker, so that
  // what this thread allocated is freed by it, and kept for reuse with its capacity.
  void Receive(std::optional<StatBatchPtr> batch) {
    --in_flight_;
    Insert(**batch);
    (*batch)->files.clear();
    spare_.push_back(*std::move(batch));
  }

  void Insert(StatBatch& batch) {
    for (auto& [uri, detail] : batch.found) out_.Insert(uri, detail);
    batch.found.clear();
  }

  radix::UriTree<FileDetail>& out_;
  StatBatchPtr batch_;
  std::vector<StatBatchPtr> spare_;
  size_t in_flight_ = 0;
  Channel<StatBatchPtr> todo_;  // nil until the workers start
  Channel<StatBatchPtr> done_;
};

}  // namespace

WorkspaceFiles ComputeWorkspaceFilesWithLimit(const Context& ctx, const fs::Path& root,
                                              const gitignore::GitIgnoreV2Ptr& rules, int limit,
                                              bool ignore_nothing) {
  WorkspaceFiles out;
  if (ignore_nothing) {
    // A file that cannot be stat'ed ends this walk, so its files are read in walk order.
    out.err = VisitWorkspaceFilesWithLimit(
        ctx, root, rules, limit, ignore_nothing,
        [&](const fs::Path& path, const fs::DirEntry& entry) -> Error {
          Result<fs::FileInfo> info = entry.Info();
          if (!info.ok()) return info.error();
          out.files.Insert(path.Uri(), FileDetail{info->size, info->mod_time, info->IsDir()});
          return Error();
        });
    return out;
  }
  ConcurrentStatter statter(out.files);
  out.err = VisitWorkspaceFilesWithLimit(
      ctx, root, rules, limit, ignore_nothing,
      [&](const fs::Path& path, const fs::DirEntry& entry) -> Error {
        statter.Add(path, entry);
        return Error();
      });
  statter.Finish();
  return out;
}

WorkspaceFiles ComputeWorkspaceFiles(const Context& ctx, const fs::Path& root,
                                     const gitignore::GitIgnoreV2Ptr& rules) {
  return ComputeWorkspaceFilesWithLimit(ctx, root, rules, 0, false);
}

std::vector<fs::Path> MaximalRoots(std::span<const fs::Uri> roots, const fs::FileSystemPtr& fs) {
  radix::UriSet set;
  for (const fs::Uri& uri : roots) {
    if (log::V(2)) log::Infof("Root for consideration: %s", DisplayOrRaw(uri));
    set.Insert(uri);
  }
  std::vector<fs::Path> kept;
  // The set walks in byte order, so an ancestor comes before everything below it; checking the
  // kept roots suffices, since a dropped root lies below a kept one.
  set.ForEach(
      [&](const radix::UriNode<radix::Empty>& n) {
        fs::Uri uri = n.Key();
        Result<fs::Path> p = fs::PathFromURIStringAndFS(uri.String(), fs);
        if (!p.ok()) {
          log::Warningf("Skipping root %s: %v", DisplayOrRaw(uri), p.error());
          return true;
        }
        for (const fs::Path& k : kept) {
          if (p->IsRelativeTo(k)) return true;
        }
        if (log::V(2)) log::Infof("Maximal root: %s", DisplayOrRaw(uri));
        kept.push_back(*std::move(p));
        return true;
      },
      {});
  // Already in byte order: a stable partition puts local roots first and keeps that order.
  std::stable_partition(kept.begin(), kept.end(),
                        [](const fs::Path& p) { return fs::IsFS<fs::LocalFS>(p.GetFS()); });
  return kept;
}

void ComputeDirectories(
    std::span<const fs::Uri> roots, const fs::FileSystemPtr& fs,
    const radix::UriTree<WorkspaceFileInfo>& files,
    absl::FunctionRef<bool(const fs::Uri& dir, const WorkspaceDirInfo& info)> yield) {
  const std::vector<fs::Path> maximal = MaximalRoots(roots, fs);
  if (maximal.empty()) return;

  const fs::Path* current = nullptr;
  // names[0] is the root itself (the empty name); counters run in parallel.
  std::vector<std::string> names;
  std::vector<WorkspaceDirInfo> counters;
  bool stopped = false;

  auto flush = [&](size_t depth) {
    while (!stopped && names.size() > depth) {
      std::span<const std::string> below(names.data() + 1, names.size() - 1);
      if (!yield(current->Join(below).Uri(), counters.back())) {
        stopped = true;
        return;
      }
      WorkspaceDirInfo popped = counters.back();
      names.pop_back();
      counters.pop_back();
      if (!counters.empty()) {
        counters.back().num_files += popped.num_files;
        counters.back().NumBytes += popped.NumBytes;
      }
    }
  };

  files.ForEach(
      [&](const radix::UriNode<WorkspaceFileInfo>& n) {
        Result<fs::Path> file = fs::PathFromURIStringAndFS(n.KeyBytes(), fs);
        if (!file.ok()) return true;
        const fs::Path* root = nullptr;
        std::optional<fs::RelativePath> rel;
        for (const fs::Path& r : maximal) {
          rel = file->RelativeTo(r);
          if (!rel) continue;
          if (rel->String() == ".") {
            errorreport::ReportError(errors::Newf("workspace is a file"));
            rel.reset();
            continue;
          }
          root = &r;
          break;
        }
        if (root == nullptr) return true;
        if (root != current) {
          if (current != nullptr) flush(0);
          if (stopped) return false;
          current = root;
          names.assign(1, std::string());
          counters.assign(1, WorkspaceDirInfo{});
        }
        std::vector<std::string> parts = rel->GetPathComponents();
        const size_t ndirs = parts.size() - 1;  // the last part is the file
        size_t common = 0;
        while (common < ndirs && common + 1 < names.size() && names[common + 1] == parts[common]) {
          ++common;
        }
        flush(common + 1);
        if (stopped) return false;
        for (size_t i = common; i < ndirs; ++i) {
          names.push_back(std::move(parts[i]));
          counters.push_back(WorkspaceDirInfo{});
        }
        counters.back().num_files += 1;
        counters.back().NumBytes += n.Value().FileInfo.Size();
        return true;
      },
      {});
  if (current != nullptr) flush(0);
}

}  // namespace hov::workspace_manager
