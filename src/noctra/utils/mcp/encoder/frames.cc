#include "noctra/utils/mcp/encoder/frames.h"

#include <vector>

#include "base/errors/sentinels.h"

namespace hov::encoder {

Result<PngDimensions> GetPngDimensions(std::string_view data) {
  if (data.size() < 24) return New("png data too short");
  if (data.substr(0, 8) != kPngSignature) return New("invalid png magic");
  if (data.substr(12, 4) != "IHDR") return New("first chunk is not IHDR");
  auto be32 = [&](size_t at) {
    return uint32_t{static_cast<uint8_t>(data[at])} << 24 |
           uint32_t{static_cast<uint8_t>(data[at + 1])} << 16 |
           uint32_t{static_cast<uint8_t>(data[at + 2])} << 8 | uint32_t{static_cast<uint8_t>(data[at + 3])};
  };
  PngDimensions dims{be32(16), be32(20)};
  if (dims.width == 0 || dims.height == 0 || dims.width > kMaxFrameSide ||
      dims.height > kMaxFrameSide) {
    return Errorf("png dimensions %dx%d out of range", dims.width, dims.height);
  }
  return dims;
}

namespace {

// The accumulation buffer. Consumed bytes are skipped by an offset and compacted only when they
// make up half the buffer, so cutting many small frames out of one read stays linear.
class FrameBuffer {
 public:
  std::string_view view() const { return std::string_view(buf_).substr(start_); }
  void Append(std::string_view data) { buf_.append(data); }
  void Drop(size_t n) {
    start_ += n;
    if (start_ == buf_.size()) {
      buf_.clear();
      start_ = 0;
    } else if (start_ > buf_.size() / 2) {
      buf_.erase(0, start_);
      start_ = 0;
    }
  }
  // Hands out the first n bytes as a frame.
  std::string Take(size_t n) {
    std::string frame(view().substr(0, n));
    Drop(n);
    return frame;
  }

 private:
  std::string buf_;
  size_t start_ = 0;
};

// Cuts every complete frame out of buf. A frame is complete once the next signature is seen;
// `searched` carries how far past the first byte the search for it already went, so a long frame
// arriving in many reads is scanned once.
void CutFrames(FrameBuffer& buf, size_t& searched, const Channel<std::string>& frames) {
  for (;;) {
    std::string_view view = buf.view();
    if (view.substr(0, kPngSignature.size()) != kPngSignature) {
      size_t at = view.find(kPngSignature);
      if (at == std::string_view::npos) {
        // A signature may be split across reads: keep what could be its start.
        if (view.size() >= kPngSignature.size()) buf.Drop(view.size() - (kPngSignature.size() - 1));
        searched = 0;
        return;
      }
      buf.Drop(at);
      searched = 0;
      view = buf.view();
    }
    size_t from = std::max<size_t>(1, searched);
    size_t next = view.find(kPngSignature, from);
    if (next == std::string_view::npos) {
      searched = view.size() >= kPngSignature.size() ? view.size() - (kPngSignature.size() - 1) : 1;
      return;
    }
    frames.Send(buf.Take(next));
    searched = 0;
  }
}

}  // namespace

Error SplitFrames(io::Reader& input, const Channel<std::string>& frames) {
  FrameBuffer buf;
  size_t searched = 0;
  std::vector<char> chunk(kReadChunkBytes);
  Error read_err;
  for (;;) {
    Result<size_t> n = input.Read(std::span<char>(chunk));
    size_t got = n.ok() ? *n : 0;
    if (got > 0) {
      buf.Append(std::string_view(chunk.data(), got));
      CutFrames(buf, searched, frames);
    }
    if (!n.ok()) {
      if (!Is(n.error(), ErrEOF)) read_err = n.error();
      break;
    }
  }
  std::string_view rest = buf.view();
  if (!rest.empty() && rest.substr(0, kPngSignature.size()) == kPngSignature) {
    frames.Send(std::string(rest));
  }
  frames.Close();
  return read_err;
}

}  // namespace hov::encoder
