#pragma once

// Turning the many messages that name a file, by a URI or by the older absolute-path field, into
// a Path, and into the text shown to users.
//
// An item is any message with the accessors absolute_uri() and
// absolute_path_migrate_me_to_uri(). Items may be passed as a reference, a pointer or a
// shared_ptr; a null pointer (or a wrapper of nothing) is an empty item.

#include <concepts>
#include <memory>
#include <string>

#include "base/errors/errors.h"
#include "fs/filesystem.h"
#include "fs/path.h"
#include "utils/isnil/isnil.h"

namespace hov::proto_utils {

// The item names no location at all (or there is no item).
HOV_SENTINEL_ERROR(ErrNoAbsolutePath, "no absolute path");

// The older field is deprecated in the schemas; reading it is the point of this code.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

template <class T>
concept ItemWithLocation = requires(const T& item) {
  { item.absolute_uri() } -> std::convertible_to<const std::string&>;
  { item.absolute_path_migrate_me_to_uri() } -> std::convertible_to<const std::string&>;
};

namespace item_path_internal {
Result<fs::Path> NilItemPath();
Result<fs::Path> AbsolutePathOf(const std::string& uri, const std::string& path,
                                const fs::FileSystemPtr& fs);
std::string DisplayPathOf(const std::string& uri, const std::string& path);
inline constexpr char kNilDisplay[] = "<error: nil object>";
}  // namespace item_path_internal

// The item's location on fs: absolute_uri when set (PathFromURIStringAndFS), else the older
// absolute path (AbsolutePath); their errors are returned unchanged. An empty item, or one with
// neither field, is logged and gives ErrNoAbsolutePath.
template <ItemWithLocation T>
Result<fs::Path> GetAbsolutePath(const T* item, const fs::FileSystemPtr& fs) {
  if (utils::IsNil(item)) return item_path_internal::NilItemPath();
  return item_path_internal::AbsolutePathOf(item->absolute_uri(),
                                            item->absolute_path_migrate_me_to_uri(), fs);
}
template <ItemWithLocation T>
Result<fs::Path> GetAbsolutePath(const std::shared_ptr<T>& item, const fs::FileSystemPtr& fs) {
  return GetAbsolutePath<T>(item.get(), fs);
}
template <ItemWithLocation T>
Result<fs::Path> GetAbsolutePath(const T& item, const fs::FileSystemPtr& fs) {
  return GetAbsolutePath<T>(&item, fs);
}

// The item's location as shown to users: the display form of absolute_uri when set (the URI
// itself, reported, when it has none), else the older absolute path as it stands (maybe empty).
template <ItemWithLocation T>
std::string GetAbsolutePathForDisplay(const T* item) {
  if (utils::IsNil(item)) return item_path_internal::kNilDisplay;
  return item_path_internal::DisplayPathOf(item->absolute_uri(),
                                           item->absolute_path_migrate_me_to_uri());
}
template <ItemWithLocation T>
std::string GetAbsolutePathForDisplay(const std::shared_ptr<T>& item) {
  return GetAbsolutePathForDisplay<T>(item.get());
}
template <ItemWithLocation T>
std::string GetAbsolutePathForDisplay(const T& item) {
  return GetAbsolutePathForDisplay<T>(&item);
}

#pragma GCC diagnostic pop

}  // namespace hov::proto_utils
