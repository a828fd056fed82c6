#include "base/importpath/importpath.h"

#include <unicode/uchar.h>

#include <string>

#include "base/hook/hook.h"
#include "base/importpath/symdemangle.h"

namespace hov::importpath {
namespace {

// Replaced only by tests, before flags are defined; read while flags are defined.
Hook<std::string>& MainModuleDirHook() {
  static auto* hook = new Hook<std::string>(std::string(kDefaultMainModuleDir));
  return *hook;
}
const std::string& MainModuleDir() { return MainModuleDirHook().Get(); }

// Decodes one UTF-8 character at s[i]; returns its code and advances i (-1 when malformed).
int32_t NextRune(std::string_view s, size_t& i) {
  auto b0 = static_cast<unsigned char>(s[i]);
  int len = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || i + len > s.size()) {
    ++i;
    return -1;
  }
  int32_t r = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
  for (int k = 1; k < len; ++k) {
    auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return -1;
    }
    r = (r << 6) | (b & 0x3F);
  }
  i += len;
  return r;
}

// "" | ".ializers" | ("." or "·") followed only by decimal digits: what follows ".init" in the
// name of a module initialiser.
bool IsInitSuffix(std::string_view rest) {
  if (rest.empty() || rest == ".ializers") return true;
  constexpr std::string_view kMiddleDot = "\u00b7";
  if (rest.starts_with('.')) {
    rest.remove_prefix(1);
  } else if (rest.starts_with(kMiddleDot)) {
    rest.remove_prefix(kMiddleDot.size());
  } else {
    return false;
  }
  for (size_t i = 0; i < rest.size();) {
    int32_t r = NextRune(rest, i);
    if (r < 0 || u_charType(r) != U_DECIMAL_DIGIT_NUMBER) return false;
  }
  return true;
}

// The frame walk: the first frame's name, or an alternative-toolchain name among the following
// frames when the first has no "/" (the alternative toolchain's wrappers hide the real caller).
std::string_view WalkFrames(std::span<const std::string_view> frames) {
  std::string_view f = frames.front();
  if (f.find('/') == std::string_view::npos) {
    for (size_t i = 1; i < frames.size() && i < 5; ++i) {
      if (IsAlternativeToolchainName(frames[i])) return frames[i];
    }
  }
  return f;
}

std::string ReplaceDoubleDots(std::string s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    if (s.compare(i, 2, "..") == 0) {
      out.push_back('.');
      i += 2;
    } else {
      out.push_back(s[i++]);
    }
  }
  return out;
}

// Index of the '(' that matches the ')' at `close`, or npos.
size_t MatchingOpen(std::string_view s, size_t close) {
  int depth = 0;
  for (size_t i = close + 1; i-- > 0;) {
    if (s[i] == ')') ++depth;
    if (s[i] == '(' && --depth == 0) return i;
  }
  return std::string_view::npos;
}

}  // namespace

std::string ModulePathOfDir(std::string_view dir) {
  if (dir == MainModuleDir()) return "main";
  return std::string(dir);
}

std::string ImportPath(const std::source_location& loc) {
  std::string_view file = loc.file_name();
  // Source paths are meant to be repository-relative ("src/..."); a build directory outside
  // the checkout can still hand the compiler a relative path such as "../main/src/...".
  if (!file.starts_with("src/")) {
    if (size_t src = file.find("/src/"); src != std::string_view::npos) file.remove_prefix(src + 1);
  }
  size_t slash = file.rfind('/');
  if (slash == std::string_view::npos) return "???";
  return ModulePathOfDir(file.substr(0, slash));
}

std::string UnqualifiedFunctionName(std::string_view pretty) {
  if (pretty.empty() || pretty.find("__static_initialization") != std::string_view::npos ||
      pretty.find("_GLOBAL__sub_I") != std::string_view::npos) {
    return "init";
  }
  std::string_view s = pretty;
  if (size_t with = s.find(" [with "); with != std::string_view::npos) s = s.substr(0, with);
  if (!s.empty() && s.back() == ')') {
    size_t open = MatchingOpen(s, s.size() - 1);
    if (open != std::string_view::npos && open > 0) s = s.substr(0, open);
  }
  // Walk back over the qualified name at bracket depth 0: it ends at a space (return type) or
  // starts the text; its last component follows the last "::".
  int depth = 0;
  size_t start = 0;
  for (size_t i = s.size(); i-- > 0;) {
    char c = s[i];
    if (c == '>' || c == ')') ++depth;
    if (c == '<' || c == '(') --depth;
    if (depth == 0 && (c == ' ' || (c == ':' && i > 0 && s[i - 1] == ':'))) {
      start = i + 1;
      break;
    }
  }
  s = s.substr(start);
  // Template arguments of a function template are not part of its name.
  if (!s.empty() && s.back() == '>' && !s.starts_with("operator") && !s.starts_with('<')) {
    size_t lt = s.find('<');
    if (lt != std::string_view::npos && lt > 0) s = s.substr(0, lt);
  }
  return s.empty() ? std::string(pretty) : std::string(s);
}

std::string FunctionName(const std::source_location& loc) {
  return ReplaceDoubleDots(ImportPath(loc) + "." + UnqualifiedFunctionName(loc.function_name()));
}

HookRestorer ReplaceMainModuleDirForTesting(std::string_view dir) {
  return MainModuleDirHook().Replace(std::string(dir));
}

bool IsAlternativeToolchainName(std::string_view name) {
  return name.starts_with("velmar3_1") || name.starts_with("velmar3..z2f") ||
         name.starts_with("velmar3_") || name.ends_with("..import") ||
         name == kAlternativeMainInit;
}

std::string ImportPathOfFrames(std::span<const std::string_view> frames) {
  if (frames.empty()) return "???";
  std::string_view f = WalkFrames(frames);
  if (IsAlternativeToolchainName(f)) {
    if (f == kAlternativeMainInit) return "main";
    std::string decoded = symdemangle::DemanglePackagePath(f);
    size_t dot = decoded.find('.');
    return dot == std::string::npos ? decoded : decoded.substr(0, dot);
  }
  if (size_t i = f.rfind(".init"); i != std::string_view::npos && IsInitSuffix(f.substr(i + 5))) {
    return std::string(f.substr(0, i));
  }
  if (size_t dot = f.rfind('.'); dot != std::string_view::npos) return std::string(f.substr(0, dot));
  return "???";
}

std::string FunctionNameOfFrames(std::span<const std::string_view> frames) {
  if (frames.empty()) return "???";
  std::string_view f = WalkFrames(frames);
  std::string name;
  if (IsAlternativeToolchainName(f)) {
    name = f == kAlternativeMainInit ? "main" : symdemangle::DemanglePackagePath(f);
  } else {
    name = std::string(f);
  }
  return ReplaceDoubleDots(std::move(name));
}

}  // namespace hov::importpath
