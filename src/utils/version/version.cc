#include "utils/version/version.h"

#include "absl/strings/ascii.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "base/strconv/strconv.h"
#include "base/strings/strings.h"

namespace hov::utils {
namespace {

// strings.Cut: the text before and after the first sep, and whether found.
struct Cut {
  std::string_view before, after;
  bool found;
};
Cut CutAt(std::string_view s, char sep) {
  size_t i = s.find(sep);
  if (i == std::string_view::npos) return {s, {}, false};
  return {s.substr(0, i), s.substr(i + 1), true};
}

std::vector<std::string_view> SplitDots(std::string_view s) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    size_t dot = s.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, dot - start));
    start = dot + 1;
  }
}

}  // namespace

std::string IntIdentifier::String() const { return absl::StrCat(value); }

std::string Version::String() const {
  std::string out = absl::StrCat(Major, ".", Minor, ".", Patch);
  if (!pre_release.empty()) {
    out.push_back('-');
    for (size_t i = 0; i < pre_release.size(); ++i) {
      if (i > 0) out.push_back('.');
      out += pre_release[i]->String();
    }
  }
  if (!Build.empty()) absl::StrAppend(&out, "+", absl::StrJoin(Build, "."));
  return out;
}

bool IsAlphanumeric(char c) { return absl::ascii_isalnum(static_cast<unsigned char>(c)); }

bool IsAllowedCharacter(char c) { return IsAlphanumeric(c) || c == '-'; }

Error ValidateIdentifier(std::string_view text) {
  if (text.empty()) return New("identifier cannot be empty string");
  for (char c : text) {
    if (!IsAllowedCharacter(c)) {
      return Errorf("invalid character %q in identifier %s", std::string(1, c), text);
    }
  }
  return Error();
}

Result<uint64_t> ParseNumericIdentifier(std::string_view text) {
  HOV_RETURN_IF_ERROR(ValidateIdentifier(text));
  if (text == "0") return uint64_t{0};
  if (text.front() == '0') return Errorf("non-zero numeric identifiers cannot start with 0: %s", text);
  return strconv::ParseUint(text, 10, 64);
}

Result<std::shared_ptr<const Identifier>> ParseAlphaNumericIdentifier(std::string_view text) {
  HOV_RETURN_IF_ERROR(ValidateIdentifier(text));
  return std::shared_ptr<const Identifier>(std::make_shared<StrIdentifier>(std::string(text)));
}

Result<std::shared_ptr<const Identifier>> ParseGenericIdentifier(std::string_view text) {
  bool digits = true;
  for (char c : text) digits = digits && absl::ascii_isdigit(static_cast<unsigned char>(c));
  if (!digits) return ParseAlphaNumericIdentifier(text);
  HOV_ASSIGN_OR_RETURN(uint64_t v, ParseNumericIdentifier(text));
  return std::shared_ptr<const Identifier>(std::make_shared<IntIdentifier>(v));
}

Result<Version> ParseVersion(std::string_view text, bool even_minor) {
  constexpr std::string_view kVSCodePrefix = "Visual Studio Code ";
  if (text.starts_with(kVSCodePrefix)) text.remove_prefix(kVSCodePrefix.size());
  Version v;
  // Build metadata first, then pre-release, then the core: an input with
  // several faults reports the first in that order.
  Cut plus = CutAt(text, '+');
  if (plus.found) {
    for (std::string_view piece : SplitDots(plus.after)) {
      HOV_RETURN_IF_ERROR(ValidateIdentifier(piece));
      v.Build.emplace_back(piece);
    }
  }
  Cut dash = CutAt(plus.before, '-');
  if (dash.found) {
    for (std::string_view piece : SplitDots(dash.after)) {
      HOV_ASSIGN_OR_RETURN(auto id, ParseGenericIdentifier(piece));
      v.pre_release.push_back(std::move(id));
    }
  }
  std::vector<std::string_view> core = SplitDots(dash.before);
  if (core.size() != 3) {
    return Errorf("failed to parse version %s: must have exactly major.minor.patch", text);
  }
  static constexpr const char* kWhat[] = {"failed to parse major version",
                                          "failed to parse minor version",
                                          "failed to parse patch version"};
  uint64_t* fields[] = {&v.Major, &v.Minor, &v.Patch};
  for (int i = 0; i < 3; ++i) {
    Result<uint64_t> n = ParseNumericIdentifier(core[i]);
    if (!n.ok()) return errors::Wrapf(n.error(), "%s", kWhat[i]);
    *fields[i] = *n;
  }
  if (even_minor && v.Minor % 2 == 1) v.Minor -= 1;
  return v;
}

Result<Version> ParseJetBrainsVersion(std::string_view ide_version,
                                      std::string_view fallback_version) {
  Result<Version> v = ParseVersion(ide_version, true);
  if (v.ok()) return v;
  return ParseVersion(fallback_version, true);
}

std::pair<std::string, Error> ParseIdeVersion(std::string_view product_name,
                                              std::string_view ide_version,
                                              std::string_view extension_version) {
  std::string kind = strings::ToLowerASCII(strings::TrimSpace(product_name));
  Result<Version> v = kind == "ide" ? ParseJetBrainsVersion(ide_version, extension_version)
                                    : ParseVersion(ide_version, false);
  if (v.ok()) return {v->String(), Error()};
  if (kind == "cli" || kind == "hub") return {std::string(ide_version), Error()};
  return {std::string(ide_version),
          errors::Wrapf(v.error(), "failed to parse IDE version %s for product %s", ide_version,
                        product_name)};
}

}  // namespace hov::utils
