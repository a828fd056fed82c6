#include "testing/archive/zip_builder.h"

#include <zlib.h>

#include <algorithm>

namespace hov::testutil {
namespace {

void Put16(std::string* out, uint32_t v) {
  out->push_back(static_cast<char>(v & 0xff));
  out->push_back(static_cast<char>((v >> 8) & 0xff));
}
void Put32(std::string* out, uint32_t v) {
  Put16(out, v & 0xffff);
  Put16(out, v >> 16);
}
void Put64(std::string* out, uint64_t v) {
  Put32(out, static_cast<uint32_t>(v));
  Put32(out, static_cast<uint32_t>(v >> 32));
}

struct Encoded {
  std::string data;
  uint32_t crc = 0;
  uint64_t size = 0;
};

Encoded Encode(const ZipEntry& e) {
  Encoded out;
  out.crc = crc32(0, nullptr, 0);
  const std::string zero_chunk(e.zeros > 0 ? 64 * 1024 : 0, '\0');
  auto for_each_chunk = [&](auto&& f) {
    if (e.zeros == 0) {
      f(e.data, true);
      return;
    }
    for (uint64_t left = e.zeros; left > 0;) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(left, zero_chunk.size()));
      left -= n;
      f(std::string_view(zero_chunk.data(), n), left == 0);
    }
  };
  z_stream z{};
  if (e.deflate) deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
  for_each_chunk([&](std::string_view chunk, bool last) {
    out.crc = crc32(out.crc, reinterpret_cast<const Bytef*>(chunk.data()),
                    static_cast<uInt>(chunk.size()));
    out.size += chunk.size();
    if (!e.deflate) {
      out.data.append(chunk);
      return;
    }
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(chunk.data()));
    z.avail_in = static_cast<uInt>(chunk.size());
    char buf[16 * 1024];
    do {
      z.next_out = reinterpret_cast<Bytef*>(buf);
      z.avail_out = sizeof buf;
      deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
      out.data.append(buf, sizeof buf - z.avail_out);
    } while (z.avail_out == 0);
  });
  if (e.deflate) deflateEnd(&z);
  return out;
}

}  // namespace

std::string BuildZip(const std::vector<ZipEntry>& entries, const ZipOptions& options) {
  // Local files are built from the last entry back, since a quoting entry holds the next one's.
  const size_t n = entries.size();
  std::vector<Encoded> encoded(n);
  std::vector<std::string> headers(n);  // the fields both headers share
  std::vector<std::string> locals(n);
  for (size_t i = n; i-- > 0;) {
    const ZipEntry& e = entries[i];
    Encoded& enc = encoded[i];
    if (e.quote_next && i + 1 < n) {
      const std::string& inner = locals[i + 1];
      enc.data = inner;
      enc.size = inner.size();
      enc.crc = crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(inner.data()),
                      static_cast<uInt>(inner.size()));
    } else {
      enc = Encode(e);
    }
    const bool deflated = e.deflate && !e.quote_next;
    std::string& h = headers[i];
    Put16(&h, 20);  // version needed
    Put16(&h, 0);   // flags
    Put16(&h, deflated ? 8 : 0);
    Put16(&h, 0);     // time
    Put16(&h, 0x21);  // date: 1980-01-01
    Put32(&h, enc.crc);
    Put32(&h, static_cast<uint32_t>(enc.data.size()));
    Put32(&h, e.declared_size.value_or(static_cast<uint32_t>(enc.size)));
    Put16(&h, static_cast<uint32_t>(e.name.size()));
    Put16(&h, 0);  // extra length
    Put32(&locals[i], 0x04034b50);
    locals[i] += h + e.name + enc.data;
  }
  std::string out;
  std::string central;
  uint64_t offset = 0;
  for (size_t i = 0; i < n; ++i) {
    const bool quoted = i > 0 && entries[i - 1].quote_next;
    if (!quoted) {
      offset = out.size();
      out += locals[i];
    }
    Put32(&central, 0x02014b50);
    Put16(&central, (3 << 8) | 20);  // made by Unix
    central += headers[i];
    Put16(&central, 0);  // comment length
    Put16(&central, 0);  // disk
    Put16(&central, 0);  // internal attributes
    Put32(&central, entries[i].unix_mode << 16);
    Put32(&central, static_cast<uint32_t>(offset));
    central += entries[i].name;
    // A quoted entry's local file starts right after this one's header and name.
    offset += 30 + entries[i].name.size();
  }
  const uint32_t cd_offset = static_cast<uint32_t>(out.size());
  out.append(central);
  const uint64_t count = options.declared_entries.value_or(entries.size());
  if (count > 0xffff) {
    const uint64_t end64 = out.size();
    Put32(&out, 0x06064b50);
    Put64(&out, 44);  // size of the rest of the record
    Put16(&out, 45);
    Put16(&out, 45);
    Put32(&out, 0);
    Put32(&out, 0);
    Put64(&out, count);
    Put64(&out, count);
    Put64(&out, central.size());
    Put64(&out, cd_offset);
    Put32(&out, 0x07064b50);
    Put32(&out, 0);
    Put64(&out, end64);
    Put32(&out, 1);
  }
  const uint32_t count16 = count > 0xffff ? 0xffff : static_cast<uint32_t>(count);
  Put32(&out, 0x06054b50);
  Put16(&out, 0);
  Put16(&out, 0);
  Put16(&out, count16);
  Put16(&out, count16);
  Put32(&out, static_cast<uint32_t>(central.size()));
  Put32(&out, cd_offset);
  Put16(&out, 0);  // comment length
  return out;
}

}  // namespace hov::testutil
