#include "fs/walk/walk.h"

#include <string>
#include <vector>

namespace hov::fs {
namespace {

bool IsWalkControl(const Error& err) { return err == SkipDir || err == SkipAll; }

// The callback's answer, with a stack on a real error.
Error Call(const WalkDirDepthFunc& fn, const Path& path, const DirEntry* entry, const Error& err,
           int depth) {
  Error out = fn(path, entry, err, depth);
  if (out && !IsWalkControl(out)) return errors::WithStack(std::move(out));
  return out;
}

// Visits path (whose entry is known) and, for a directory, everything below it. Returns nil,
// SkipDir (only for a file: skip the rest of its directory), SkipAll or an error.
Error Visit(const Context& ctx, const Path& path, const DirEntry& entry,
            const WalkDirDepthFunc& fn, int depth) {
  Error err = Call(fn, path, &entry, Error(), depth);
  if (err || !entry.IsDir()) {
    if (err == SkipDir && entry.IsDir()) return Error();
    return err;
  }
  Result<std::vector<DirEntry>> entries = path.ReadDir(ctx);
  if (!entries.ok()) {
    // A second call for the same directory, with the error.
    err = Call(fn, path, &entry, entries.error(), depth);
    if (err) {
      if (err == SkipDir) return Error();
      return err;
    }
    return Error();
  }
  for (const DirEntry& child : *entries) {
    err = Visit(ctx, path.Join(child.Name()), child, fn, depth + 1);
    if (err) {
      if (err == SkipDir) break;
      return err;
    }
  }
  return Error();
}

}  // namespace

Error WalkDirWithDepth(const Context& ctx, const Path& root, const WalkDirDepthFunc& fn) {
  Error err;
  Result<FileInfo> info = root.Stat(ctx);
  if (!info.ok()) {
    err = Call(fn, root, nullptr, info.error(), 0);
  } else {
    err = Visit(ctx, root, DirEntry(*std::move(info)), fn, 0);
  }
  if (!err || IsWalkControl(err)) return Error();
  return errors::WithStack(std::move(err));
}

Error WalkDir(const Context& ctx, const Path& root, const WalkDirFunc& fn) {
  return WalkDirWithDepth(
      ctx, root, [&fn](const Path& path, const DirEntry* entry, const Error& err, int) {
        return fn(path, entry, err);
      });
}

Error CopyFile(const Context& ctx, const Path& src, const Path& dst) {
  Result<std::string> data = src.ReadFile(ctx);
  if (!data.ok()) return errors::Wrapf(data.error(), "failed to read %s", src.DisplayString());
  if (Error err = dst.Dir().MkdirAll(ctx, 0755)) {
    return errors::Wrapf(std::move(err), "failed to create parent directory for %s",
                         dst.DisplayString());
  }
  return dst.WriteFile(ctx, *data, 0644);
}

Error CopyDir(const Context& ctx, const Path& src, const Path& dst) {
  const FileSystem* src_fs = src.GetFS().get();
  return WalkDir(ctx, src, [&](const Path& path, const DirEntry* entry, const Error& err) {
    if (err) return err;
    std::optional<RelativePath> rel = path.RelativeTo(src);
    if (!rel) return errors::Newf("failed to get relative path");
    const Path target = dst.JoinRel(*rel);
    if (entry->IsDir()) return target.MkdirAll(ctx, 0755);
    Result<std::string> data = src_fs->ReadFile(ctx, path.RawPath());
    if (!data.ok()) return data.error();
    FileMode mode = 0644;
    if (Result<FileInfo> info = entry->Info(); info.ok() && info->Perm() != 0) mode = info->Perm();
    return target.WriteFile(ctx, *data, mode);
  });
}

}  // namespace hov::fs
