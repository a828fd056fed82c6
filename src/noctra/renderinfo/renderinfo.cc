#include "noctra/renderinfo/renderinfo.h"

#include <unicode/uchar.h>

#include <string>
#include <vector>

#include "absl/container/flat_hash_set.h"
#include "absl/strings/str_join.h"
#include "base/utf8/utf8.h"
#include "noctra_pb/noctra.pb.h"

namespace hov::renderinfo {

namespace {

using brm::noctra_pb::StepRenderInfo;

// The last path element of a file URI; the whole URI when that element is empty or ".".
std::string FileName(const std::string& uri) {
  std::string_view p = uri;
  if (p.size() >= 7 && p.starts_with("file://")) p.remove_prefix(7);
  while (!p.empty() && p.back() == '/') p.remove_suffix(1);
  if (size_t slash = p.rfind('/'); slash != std::string_view::npos) p.remove_prefix(slash + 1);
  if (p.empty() || p == ".") return uri;
  return std::string(p);
}

bool IsUpper(char32_t r) { return u_isupper(static_cast<UChar32>(r)); }

}  // namespace

std::string FormatTitle(const StepRenderInfo* info) {
  if (info == nullptr) return "";
  std::vector<std::string> pieces;
  absl::flat_hash_set<std::string_view> seen_uris;
  for (const auto& part : info->title_parts()) {
    switch (part.part_case()) {
      case StepRenderInfo::TitlePart::kText:
        if (!part.text().empty()) pieces.push_back(part.text());
        break;
      case StepRenderInfo::TitlePart::kAgent:
        if (!part.agent().title().empty()) pieces.push_back(part.agent().title());
        break;
      case StepRenderInfo::TitlePart::kFile:
      case StepRenderInfo::TitlePart::kFileDiff: {
        const std::string& uri = part.has_file() ? part.file().uri() : part.file_diff().uri();
        if (uri.empty() || !seen_uris.insert(uri).second) break;
        pieces.push_back(FileName(uri));
        break;
      }
      default:  // badges and empty parts add nothing
        break;
    }
  }
  std::string text = absl::StrJoin(pieces, " ");
  if (text.empty()) text = info->title();
  if (info->title_prefix().empty()) return text;
  if (text.empty()) return info->title_prefix();
  return info->title_prefix() + " " + text;
}

std::string LowerFirst(std::string_view s) {
  utf8::Decoded first = utf8::DecodeRune(s);
  if (first.size == 0 || first.rune == utf8::kRuneError || !IsUpper(first.rune)) {
    return std::string(s);
  }
  std::string_view rest = s.substr(first.size);
  if (!rest.empty()) {
    utf8::Decoded second = utf8::DecodeRune(rest);
    if (second.rune != utf8::kRuneError && IsUpper(second.rune)) return std::string(s);
  }
  std::string out;
  out.reserve(s.size() + 2);
  utf8::AppendRune(out, static_cast<char32_t>(u_tolower(static_cast<UChar32>(first.rune))));
  out.append(rest);
  return out;
}

}  // namespace hov::renderinfo
