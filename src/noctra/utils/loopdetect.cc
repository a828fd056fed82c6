#include "noctra/utils/loopdetect.h"

#include <algorithm>
#include <span>
#include <vector>

#include "absl/container/flat_hash_set.h"
#include "base/strings/strings.h"
#include "base/utf8/utf8.h"
#include "noctra/utils/engineerrors/errors.h"
#include "utils/truncate/truncate.h"

namespace hov::noctra::utils {

namespace {

template <class T>
bool DetectLoop(std::span<const T> s, const LoopThresholds& t) {
  const size_t n = s.size();
  if (n < static_cast<size_t>(std::max(t.MinLength, 0))) return false;
  const size_t max_p = std::min<size_t>(static_cast<size_t>(std::max(t.max_period, 0)), n / 3);
  for (size_t p = 1; p <= max_p; ++p) {
    const int need = p == 1                                    ? t.min_repeats_single
                     : p <= static_cast<size_t>(t.short_period_max) ? t.min_repeats_short
                                                               : t.min_repeats_long;
    for (size_t j = 0; j + 3 * p <= n; ++j) {
      int k = 1;
      size_t at = j + p;
      while (at + p <= n && std::equal(s.begin() + j, s.begin() + j + p, s.begin() + at)) {
        ++k;
        at += p;
        if (k >= need) return true;
      }
      if (k >= need) return true;
    }
  }
  return false;
}

Error LoopError(const LoopDetectionOptions& opts) {
  return NewModelOutputErrorWithSubtype(
      New("model output flagged for looping content"), ModelOutputErrorSubtype::kBadBehavior,
      {WithShouldShowModel(true), WithUserMessage("Detected a loop in the model's output."),
       WithModelErrorMessage(opts.ModelMessage)});
}

}  // namespace

LoopDetectionOptions DefaultLoopDetectionOptions() {
  LoopDetectionOptions o;
  o.word_loop = {20, 150, 80, 40, 5, 10};
  o.char_loop = {20, 200, 100, 40, 5, 50};
  o.min_unique_ratio = 0.25;
  o.min_words_for_unique_ratio = 100;
  o.max_content_length = 4096;
  return o;
}

Error CheckContentIsLoopingWithOptions(std::string_view text, const LoopDetectionOptions& opts) {
  if (text.find("[ignoring loop detection]") != std::string_view::npos) return Error();
  if (opts.max_content_length > 0 && text.size() > static_cast<size_t>(opts.max_content_length)) {
    text = ::hov::utils::CutOffStart(text, opts.max_content_length);
  }
  std::vector<std::string_view> words;
  std::vector<char32_t> chars;
  size_t start = std::string_view::npos;
  auto end_word = [&](size_t end) {
    if (start != std::string_view::npos) words.push_back(text.substr(start, end - start));
    start = std::string_view::npos;
  };
  for (size_t i = 0; i < text.size();) {
    const utf8::Decoded d = utf8::DecodeRune(text.substr(i));
    if (strings::IsSpace(d.rune)) {
      end_word(i);
    } else if (start == std::string_view::npos) {
      start = i;
    }
    i += d.size;
  }
  end_word(text.size());

  for (std::string_view w : words) {
    // Fewer bytes than the minimum means fewer characters too: skip the decoding.
    if (w.size() < static_cast<size_t>(std::max(opts.char_loop.MinLength, 0))) continue;
    chars.clear();
    for (std::string_view v = w; !v.empty();) {
      const utf8::Decoded d = utf8::DecodeRune(v);
      chars.push_back(d.rune);
      v.remove_prefix(d.size);
    }
    if (DetectLoop<char32_t>(chars, opts.char_loop)) return LoopError(opts);
  }
  if (words.size() >= static_cast<size_t>(std::max(opts.min_words_for_unique_ratio, 0)) &&
      !words.empty()) {
    absl::flat_hash_set<std::string_view> distinct(words.begin(), words.end());
    const double ratio = static_cast<double>(distinct.size()) / static_cast<double>(words.size());
    if (ratio < opts.min_unique_ratio) return LoopError(opts);
  }
  if (DetectLoop<std::string_view>(words, opts.word_loop)) return LoopError(opts);
  return Error();
}

}  // namespace hov::noctra::utils
