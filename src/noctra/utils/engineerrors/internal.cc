#include "noctra/utils/engineerrors/internal.h"

#include <cstdint>

#include "absl/strings/ascii.h"
#include "absl/strings/numbers.h"
#include "google/protobuf/util/json_util.h"
#include "google/rpc/error_details.pb.h"
#include "base/json/json.h"
#include "base/json/parse.h"
#include "noctra/utils/engineerrors/errors.h"

namespace hov::noctra::utils {

std::optional<google::rpc::Status> RPCStatusFromBody(std::string_view body) {
  Result<nlohmann::json> j = json::Parse<nlohmann::json>(body);
  if (!j.ok() || !j->is_object() || !j->contains("error")) return std::nullopt;
  google::rpc::Status st;
  google::protobuf::util::JsonParseOptions opts;
  opts.ignore_unknown_fields = true;
  if (!google::protobuf::util::JsonStringToMessage(json::Encode((*j)["error"]), &st, opts).ok()) {
    return std::nullopt;
  }
  return st;
}

namespace internal {
namespace {

void AppendUTF8(std::string& out, uint32_t cp) {
  if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The named references that page titles use in practice.
struct Named {
  std::string_view name;
  uint32_t cp;
};
constexpr Named kNamed[] = {
    {"amp", '&'},     {"lt", '<'},       {"gt", '>'},       {"quot", '"'},     {"apos", '\''},
    {"nbsp", 0xA0},   {"copy", 0xA9},    {"reg", 0xAE},     {"trade", 0x2122}, {"hellip", 0x2026},
    {"mdash", 0x2014}, {"ndash", 0x2013}, {"lsquo", 0x2018}, {"rsquo", 0x2019}, {"ldquo", 0x201C},
    {"rdquo", 0x201D}, {"middot", 0xB7},  {"bull", 0x2022},  {"laquo", 0xAB},   {"raquo", 0xBB},
    {"euro", 0x20AC}};

}  // namespace

std::string UnescapeHTML(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] != '&') {
      out += s[i++];
      continue;
    }
    size_t semi = s.find(';', i + 1);
    if (semi == std::string_view::npos || semi - i > 32) {
      out += s[i++];
      continue;
    }
    std::string_view ref = s.substr(i + 1, semi - i - 1);
    bool done = false;
    if (!ref.empty() && ref[0] == '#') {
      uint32_t cp = 0;
      bool ok = ref.size() > 2 && (ref[1] == 'x' || ref[1] == 'X')
                    ? absl::SimpleHexAtoi(std::string(ref.substr(2)), &cp)
                    : absl::SimpleAtoi(std::string(ref.substr(1)), &cp);
      if (ok) {
        AppendUTF8(out, cp);
        done = true;
      }
    } else {
      for (const Named& n : kNamed) {
        if (n.name == ref) {
          AppendUTF8(out, n.cp);
          done = true;
          break;
        }
      }
    }
    if (done) {
      i = semi + 1;
    } else {
      out += s[i++];
    }
  }
  return out;
}

std::string CollapseSpace(std::string_view s) {
  std::string out;
  bool space = false;
  for (char c : s) {
    if (absl::ascii_isspace(static_cast<unsigned char>(c))) {
      space = true;
      continue;
    }
    if (space && !out.empty()) out += ' ';
    space = false;
    out += c;
  }
  return out;
}

std::vector<std::string> DetailsAsJSON(const google::rpc::Status& st) {
  std::vector<std::string> out;
  for (const google::protobuf::Any& d : st.details()) {
    std::string text;
    if (google::protobuf::util::MessageToJsonString(d, &text).ok()) out.push_back(std::move(text));
  }
  return out;
}

std::string BodyReason(std::string_view body) {
  std::optional<google::rpc::Status> st = RPCStatusFromBody(body);
  if (!st.has_value()) return "";
  for (const google::protobuf::Any& d : st->details()) {
    if (d.type_url() != "type.googleapis.com/google.rpc.ErrorInfo") continue;
    google::rpc::ErrorInfo info;
    if (d.UnpackTo(&info)) return info.reason();
  }
  return "";
}

}  // namespace internal
}  // namespace hov::noctra::utils
