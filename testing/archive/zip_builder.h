// Builds zip archives byte by byte for tests, including the malformed and hostile ones no
// archiver writes: sizes that lie, entries whose data overlap, end records declaring more
// entries than there are. Deflated contents are produced in small chunks, so an entry of a
// gigabyte of zeros costs a megabyte of output and no gigabyte of memory.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace hov::testutil {

struct ZipEntry {
  std::string name;
  std::string data;
  // When set, the contents are this many zero bytes instead of `data`.
  uint64_t zeros = 0;
  uint32_t unix_mode = 0100644;  // st_mode as a Unix archiver stores it
  bool deflate = false;
  // The uncompressed size both headers declare, when it should differ from the real one.
  std::optional<uint32_t> declared_size;
  // When set, the entry is stored and its contents are the next entry's local file (header
  // and data), which so lies inside this one's: the overlap that makes a few kilobytes of
  // nested entries expand their innermost data once per entry.
  bool quote_next = false;
};

struct ZipOptions {
  // The entry count the end record declares, when it should differ from the real one; above
  // 0xffff a Zip64 end record carries it.
  std::optional<uint64_t> declared_entries;
};

std::string BuildZip(const std::vector<ZipEntry>& entries, const ZipOptions& options = {});

}  // namespace hov::testutil
