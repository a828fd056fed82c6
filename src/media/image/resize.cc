// Separable Lanczos-3 resampling. Each axis gets a table of taps (a contiguous source range and
// normalised weights per output index); rows are filtered horizontally once each into a small
// ring of float rows, and each output row is a weighted sum of the ring's rows. Memory is the tap
// tables (about six weights per pixel of the longer of each axis' input and output) plus a ring of
// about six output rows per step of vertical shrink: a few input rows' worth when the aspect ratio
// is kept. Both grow with the sides, which is why images are capped at kMaxSide per side. Colour
// is filtered premultiplied by alpha.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "media/image/image.h"

namespace hov::image {

namespace {

constexpr double kLobes = 3.0;

double Lanczos3(double x) {
  if (x == 0) return 1.0;
  if (x <= -kLobes || x >= kLobes) return 0.0;
  double px = std::numbers::pi * x;
  return kLobes * std::sin(px) * std::sin(px / kLobes) / (px * px);
}

struct Taps {
  std::vector<int> start;      // first source index per output index
  std::vector<int> count;      // number of source indices per output index
  std::vector<int> offset;     // where the output index's weights begin in `weights`
  std::vector<float> weights;
  int max_count = 0;
};

// Source positions outside the image are clamped to the edge, their weights folded onto the edge
// pixel, so every output's range is contiguous and inside the image.
Taps MakeTaps(int in, int out) {
  Taps t;
  t.start.resize(out);
  t.count.resize(out);
  t.offset.resize(out);
  double scale = static_cast<double>(in) / out;
  double stretch = std::max(scale, 1.0);  // widen the kernel when shrinking
  double support = kLobes * stretch;
  std::vector<double> acc;
  for (int i = 0; i < out; ++i) {
    double center = (i + 0.5) * scale;
    int lo = static_cast<int>(std::floor(center - support));
    int hi = static_cast<int>(std::ceil(center + support));
    int first = std::clamp(lo, 0, in - 1);
    int last = std::clamp(hi, 0, in - 1);
    acc.assign(static_cast<size_t>(last - first + 1), 0.0);
    double sum = 0;
    for (int j = lo; j <= hi; ++j) {
      double w = Lanczos3((j + 0.5 - center) / stretch);
      if (w == 0) continue;
      acc[static_cast<size_t>(std::clamp(j, 0, in - 1) - first)] += w;
      sum += w;
    }
    t.start[i] = first;
    t.count[i] = last - first + 1;
    t.offset[i] = static_cast<int>(t.weights.size());
    t.max_count = std::max(t.max_count, t.count[i]);
    for (double w : acc) t.weights.push_back(static_cast<float>(sum != 0 ? w / sum : 0));
  }
  return t;
}

uint8_t ToByte(float v) {
  v = std::round(v);
  return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

}  // namespace

Image ResizeLanczos3(const Image& img, int width, int height) {
  Image out(width, height);
  if (img.empty() || out.empty()) return out;
  const bool opaque = img.IsOpaque();
  const Taps tx = MakeTaps(img.width(), width);
  const Taps ty = MakeTaps(img.height(), height);
  const size_t row_floats = static_cast<size_t>(width) * 4;
  const int ring = ty.max_count;
  std::vector<float> rows(static_cast<size_t>(ring) * row_floats);
  std::vector<int> held(static_cast<size_t>(ring), -1);  // source row in each ring slot
  std::vector<float> src(static_cast<size_t>(img.width()) * 4);
  std::vector<float> acc(row_floats);

  auto filter_row = [&](int y, float* dst) {
    const uint8_t* s = img.row(y);
    for (size_t x = 0, n = static_cast<size_t>(img.width()); x < n; ++x) {
      float a = s[x * 4 + 3];
      float m = opaque ? 1.0f : a / 255.0f;
      src[x * 4] = s[x * 4] * m;
      src[x * 4 + 1] = s[x * 4 + 1] * m;
      src[x * 4 + 2] = s[x * 4 + 2] * m;
      src[x * 4 + 3] = a;
    }
    for (int i = 0; i < width; ++i) {
      const float* w = &tx.weights[static_cast<size_t>(tx.offset[i])];
      const float* p = &src[static_cast<size_t>(tx.start[i]) * 4];
      float r = 0, g = 0, b = 0, a = 0;
      for (int k = 0, n = tx.count[i]; k < n; ++k, p += 4) {
        r += w[k] * p[0];
        g += w[k] * p[1];
        b += w[k] * p[2];
        a += w[k] * p[3];
      }
      dst[i * 4] = r;
      dst[i * 4 + 1] = g;
      dst[i * 4 + 2] = b;
      dst[i * 4 + 3] = a;
    }
  };

  for (int y = 0; y < height; ++y) {
    std::fill(acc.begin(), acc.end(), 0.0f);
    const float* w = &ty.weights[static_cast<size_t>(ty.offset[y])];
    for (int k = 0; k < ty.count[y]; ++k) {
      int sy = ty.start[y] + k;
      int slot = sy % ring;
      float* r = &rows[static_cast<size_t>(slot) * row_floats];
      if (held[static_cast<size_t>(slot)] != sy) {
        filter_row(sy, r);
        held[static_cast<size_t>(slot)] = sy;
      }
      float wk = w[k];
      for (size_t i = 0; i < row_floats; ++i) acc[i] += wk * r[i];
    }
    uint8_t* o = out.row(y);
    for (size_t x = 0, n = static_cast<size_t>(width); x < n; ++x) {
      float a = acc[x * 4 + 3];
      uint8_t ab = opaque ? 255 : ToByte(a);
      if (ab == 0) {
        o[x * 4] = o[x * 4 + 1] = o[x * 4 + 2] = o[x * 4 + 3] = 0;
        continue;
      }
      float unmul = opaque ? 1.0f : 255.0f / std::max(a, 1e-3f);
      o[x * 4] = ToByte(acc[x * 4] * unmul);
      o[x * 4 + 1] = ToByte(acc[x * 4 + 1] * unmul);
      o[x * 4 + 2] = ToByte(acc[x * 4 + 2] * unmul);
      o[x * 4 + 3] = ab;
    }
  }
  if (opaque) out.MarkOpaque();
  return out;
}

}  // namespace hov::image
