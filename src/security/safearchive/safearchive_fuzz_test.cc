// Mutation fuzzing of the safe zip view and of extraction. Seeds hold a case of each fault
// class the view bounds or refuses: a ratio bomb, an entry longer than it declares, entries
// whose data overlap, an end record declaring a million entries, links leaving the
// destination, repeated and empty names. Every input that opens is read whole and extracted
// over what earlier inputs left, and nothing may appear outside the destination.
#include <filesystem>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "security/safearchive/extract.h"
#include "security/safearchive/safearchive.h"
#include "testing/archive/zip_builder.h"
#include "testing/fixtures/temp_dir.h"
#include "testing/fuzz/fuzz.h"

namespace hov::safearchive {
namespace {

TEST(SafeArchiveFuzz, OpenReadAndExtractStayWithinLimits) {
  using testutil::BuildZip;
  using testutil::ZipEntry;
  constexpr uint32_t kLink = 0120777;
  std::vector<ZipEntry> nested;
  for (int i = 0; i < 8; ++i) {
    nested.push_back({.name = "n" + std::to_string(i), .quote_next = true});
  }
  nested.push_back({.name = "kernel", .zeros = 256 << 10, .deflate = true});
  const std::vector<std::string> seeds = {
      BuildZip({{.name = "dir/", .unix_mode = 040755},
                {.name = "dir/a.txt", .data = "hello", .deflate = true},
                {.name = "dir/link", .data = "a.txt", .unix_mode = kLink},
                {.name = "b", .data = "stored"}}),
      BuildZip({{.name = "bomb", .zeros = 2 << 20, .deflate = true}}),
      BuildZip({{.name = "liar", .zeros = 64 << 10, .deflate = true, .declared_size = 10}}),
      BuildZip(nested),
      BuildZip({{.name = "x"}}, {.declared_entries = 1'000'000}),
      BuildZip({{.name = "innocent", .data = "/etc", .unix_mode = kLink},
                {.name = "up", .data = "../../..", .unix_mode = kLink},
                {.name = "Plugin", .data = "~/.ssh", .unix_mode = kLink},
                {.name = "plugin/authorized_keys", .data = "key"},
                {.name = "innocent/passwd", .data = "x"}}),
      BuildZip({{.name = "config.json"}, {.name = "config.json"}, {.name = "./config.json"}}),
      BuildZip({{.name = "../"}, {.name = "ok"}}),
  };
  testutil::TempDir tmp("safearchive_fuzz");
  const std::string dest = tmp.Mkdir("dest");
  const std::string outside = tmp.Mkdir("outside");
  Limits limits;
  limits.max_entries = 256;
  limits.max_total_size = 1 << 20;
  testutil::fuzz::Options options;
  options.max_len = 32 << 10;
  options.dictionary = {"PK\x03\x04", "PK\x01\x02", "PK\x05\x06", "../", "/", "\xff\xff"};
  int64_t runs = 0;
  auto open_read_extract = [&](std::string_view in) {
    const int64_t size = static_cast<int64_t>(in.size());
    auto r = NewReader(zip::BytesReaderAt(std::string(in)), size, limits);
    if (!r.ok()) return;
    uint64_t read = 0;
    for (const zip::File& f : (*r)->Files()) {
      auto data = f.ReadAll();
      if (data.ok()) read += data->size();
    }
    ASSERT_LE(read, limits.max_total_size);
    (void)Extract(Context::Background(), **r, dest);
    ASSERT_TRUE(std::filesystem::is_empty(outside)) << "extraction wrote outside";
    // Start from an empty destination now and then; in between, archives land on the links
    // and files earlier ones left.
    if (++runs % 64 == 0) {
      std::filesystem::remove_all(dest);
      std::filesystem::create_directory(dest);
    }
  };
  testutil::fuzz::Run(seeds, open_read_extract, options);
}

}  // namespace
}  // namespace hov::safearchive
