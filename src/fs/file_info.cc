#include "fs/file_info.h"

#include <sys/stat.h>

namespace hov::fs {

FileMode ModeFromStat(uint32_t st_mode) {
  FileMode m = st_mode & ModePerm;
  switch (st_mode & S_IFMT) {
    case S_IFBLK:
      m |= ModeDevice;
      break;
    case S_IFCHR:
      m |= ModeDevice | ModeCharDevice;
      break;
    case S_IFDIR:
      m |= ModeDir;
      break;
    case S_IFIFO:
      m |= ModeNamedPipe;
      break;
    case S_IFLNK:
      m |= ModeSymlink;
      break;
    case S_IFREG:
      break;
    case S_IFSOCK:
      m |= ModeSocket;
      break;
    default:
      m |= ModeIrregular;
  }
  if (st_mode & S_ISGID) m |= ModeSetgid;
  if (st_mode & S_ISUID) m |= ModeSetuid;
  if (st_mode & S_ISVTX) m |= ModeSticky;
  return m;
}

}  // namespace hov::fs
