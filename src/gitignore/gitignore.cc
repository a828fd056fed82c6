#include "gitignore/gitignore.h"

#include <fstream>
#include <utility>

#include "absl/base/thread_annotations.h"
#include "absl/strings/ascii.h"
#include "absl/strings/match.h"
#include "absl/synchronization/mutex.h"
#include "gitignore/gitconfig.h"
#include "gitignore/pattern.h"
#include "radix/tree.h"
#include "re2/re2.h"

namespace hov::gitignore {
namespace {

absl::string_view AV(std::string_view s) { return absl::string_view(s.data(), s.size()); }

// The components of a path: its text relative to the root, split at "/".
std::vector<std::string> ComponentsOf(const fs::Path& p) {
  const fs::RelativePath rel = p.RelativeToRoot();
  std::vector<std::string> out;
  for (std::string_view c : SplitComponents(rel.String())) out.emplace_back(c);
  return out;
}

std::vector<std::string_view> Views(const std::vector<std::string>& v) {
  return std::vector<std::string_view>(v.begin(), v.end());
}

Error Prohibited(const fs::Path& p) {
  return errors::Newf("Access to %v is prohibited", errors::Safe(p));
}

// Splits ignore-file text into lines; a line over the limit ends the reading.
template <class F>
void ForEachLine(std::string_view text, F&& f) {
  while (!text.empty()) {
    std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (line.size() > kMaxIgnoreLine) return;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    f(line);
    if (nl == std::string_view::npos) return;
    text.remove_prefix(nl + 1);
  }
}

// Cache entry of one directory.
struct IgnoreData {
  Level patterns;
  bool is_git_root = false;
  std::vector<fs::RelativePath> submodules;
};
using IgnoreDataPtr = std::shared_ptr<const IgnoreData>;

const Level& EmptyLevel() {
  static const Level* empty = new Level();
  return *empty;
}

// The levels of ignore files that judge a path and the repository they start at.
struct Levels {
  std::vector<IgnoreDataPtr> owners;  // keeps the levels alive
  std::vector<const Level*> levels;
  bool has_repo = false;
  fs::Path git_root;
  std::vector<fs::RelativePath> submodules;
};

class GitIgnoreImpl : public GitIgnoreV2 {
 public:
  explicit GitIgnoreImpl(std::string name)
      : patterns_(radix::NewTree<std::string, IgnoreDataPtr>(
            [](const std::string& k, std::string&) { return std::string_view(k); },
            [](std::string_view b) { return std::string(b); })),
        ignore_file_name_(std::move(name)) {}

  Error Ignore(const Context& ctx, const fs::Path& path, bool is_dir) const override {
    std::vector<std::string> comps = ComponentsOf(path);
    Levels lv = LevelsFor(ctx, path, comps);
    std::span<const Level* const> levels = lv.levels;
    if (lv.has_repo) {
      fs::Path dir = path.Dir();
      for (const fs::RelativePath& sub : lv.submodules) {
        std::optional<fs::RelativePath> rel = dir.RelativeTo(lv.git_root.JoinRel(sub));
        if (!rel) continue;
        std::size_t keep = 1;
        if (rel->String() != ".") {
          keep = std::count(rel->String().begin(), rel->String().end(), '/') + 2;
        }
        keep = std::min(keep, levels.size());
        levels = levels.last(keep);
        break;
      }
    }
    std::vector<std::string_view> views = Views(comps);
    Decision d = Decide(levels, views, is_dir);
    if (d.result != MatchResult::kExclude) return Error();
    fs::Path file = path.Dir();
    for (std::size_t up = levels.size() - 1 - d.level; up > 0; --up) file = file.Dir();
    file = file.Join(ignore_file_name_);
    Error cause = errors::Newf("Access to %v is prohibited by %v", errors::Safe(path),
                               errors::Safe(file));
    return MakeError<GitIgnoreErrorWithDetail>(std::move(cause), std::move(file));
  }

  void InvalidateIgnoreFile(const fs::Path& path) const override {
    if (path.Name() != ignore_file_name_) return;
    std::string key = path.Dir().UriString();
    absl::MutexLock lock(&mu_);
    patterns_.Delete(key);
  }

  bool ShouldIgnore(const Context& ctx, const fs::Path& path, bool is_dir) const override {
    return static_cast<bool>(Ignore(ctx, path, is_dir));
  }

 private:
  // The levels from the nearest git root (or the root) down to the directory holding the path.
  Levels LevelsFor(const Context& ctx, const fs::Path& path,
                   const std::vector<std::string>& comps) const {
    Levels lv;
    if (comps.empty()) return lv;
    fs::Path dir = path.Root();
    std::vector<std::string_view> views = Views(comps);
    for (std::size_t depth = 0; depth < comps.size(); ++depth) {
      if (depth > 0) dir = dir.Join(comps[depth - 1]);
      IgnoreDataPtr data = Lookup(ctx, dir, std::span(comps).first(depth));
      if (data->is_git_root) {
        lv.owners.clear();
        lv.levels.clear();
        lv.has_repo = true;
        lv.git_root = dir;
        lv.submodules = data->submodules;
        lv.owners.push_back(data);
        lv.levels.push_back(&data->patterns);
        continue;
      }
      // An ignore file that the levels above exclude contributes nothing.
      const Level* level = &data->patterns;
      if (!level->empty() && !lv.levels.empty()) {
        std::vector<std::string_view> file(views.begin(), views.begin() + depth);
        file.push_back(ignore_file_name_);
        if (Decide(lv.levels, file, false).result == MatchResult::kExclude) level = &EmptyLevel();
      }
      lv.owners.push_back(std::move(data));
      lv.levels.push_back(level);
    }
    return lv;
  }

  IgnoreDataPtr Lookup(const Context& ctx, const fs::Path& dir,
                       std::span<const std::string> domain) const {
    std::string key = dir.UriString();
    // Held while the entry is read and stored, so two tasks missing one directory read once.
    absl::MutexLock lock(&mu_);
    if (const IgnoreDataPtr* found = patterns_.Find(key)) return *found;
    auto data = std::make_shared<IgnoreData>();
    if (Result<std::string> text = dir.Join(ignore_file_name_).ReadFileAsUTF8NoBom(ctx);
        text.ok()) {
      ForEachLine(*text, [&](std::string_view line) {
        if (!line.empty() && line.front() == '#') return;
        if (absl::StripAsciiWhitespace(AV(line)).empty()) return;
        data->patterns.push_back(Pattern::Parse(line, domain));
      });
    }
    if (ignore_file_name_ == ".gitignore" && dir.Join(".git").Stat(ctx).ok()) {
      data->is_git_root = true;
      if (auto subs = GetSubmodulesFromSubmodulesFile(ctx, dir.Join(".gitmodules")); subs.ok()) {
        data->submodules = std::move(*subs);
      }
    }
    patterns_.Insert(key, data);
    return data;
  }

  mutable absl::Mutex mu_;
  mutable radix::Tree<std::string, IgnoreDataPtr> patterns_ ABSL_GUARDED_BY(mu_);
  const std::string ignore_file_name_;
};

class GitIgnoreWithBase : public GitIgnore, public GitIgnoreV2 {
 public:
  GitIgnoreWithBase(fs::Path base, std::string name)
      : inner_(std::move(name)), base_(std::move(base)) {}

  fs::Path Base() const override { return base_; }
  bool Relative(const Context& ctx, const fs::RelativePath& rel, bool is_dir) const override {
    return static_cast<bool>(RelativeError(ctx, rel, is_dir));
  }
  Error RelativeError(const Context& ctx, const fs::RelativePath& rel,
                      bool is_dir) const override {
    // A path that leaves the base is not this rule set's business.
    if (!rel.IsLocal()) return Error();
    return inner_.Ignore(ctx, base_.JoinRel(rel), is_dir);
  }

  Error Ignore(const Context& ctx, const fs::Path& path, bool is_dir) const override {
    return inner_.Ignore(ctx, path, is_dir);
  }
  void InvalidateIgnoreFile(const fs::Path& path) const override {
    inner_.InvalidateIgnoreFile(path);
  }
  bool ShouldIgnore(const Context& ctx, const fs::Path& path, bool is_dir) const override {
    return inner_.ShouldIgnore(ctx, path, is_dir);
  }

 private:
  GitIgnoreImpl inner_;
  fs::Path base_;
};

// Rule kinds that never change after construction and have no files to invalidate.
class StaticIgnore : public GitIgnoreV2 {
 public:
  void InvalidateIgnoreFile(const fs::Path&) const override {}
  bool ShouldIgnore(const Context& ctx, const fs::Path& path, bool is_dir) const override {
    return static_cast<bool>(Ignore(ctx, path, is_dir));
  }
};

class PathIgnore : public StaticIgnore {
 public:
  PathIgnore(fs::Path p, bool is_dir) : path_to_ignore_(std::move(p)), is_dir_(is_dir) {}
  Error Ignore(const Context&, const fs::Path& path, bool) const override {
    bool hit = is_dir_ ? path.IsRelativeTo(path_to_ignore_)
                       : path.Uri().EqualsIgnoreCase(path_to_ignore_.Uri());
    return hit ? Prohibited(path) : Error();
  }

 private:
  fs::Path path_to_ignore_;
  bool is_dir_;
};

class PathPatternIgnore : public StaticIgnore {
 public:
  PathPatternIgnore(std::vector<std::string> pattern, bool is_dir)
      : pattern_(std::move(pattern)), is_dir_(is_dir) {}
  Error Ignore(const Context&, const fs::Path& path, bool is_dir) const override {
    if (pattern_.empty()) return errors::Newf("ignoring with empty pattern");
    if (!is_dir_ && is_dir) return Error();
    std::vector<std::string> comps = ComponentsOf(path);
    // The path itself, then (for directory rules) each ancestor; the root is never tested.
    for (std::size_t len = comps.size(); len > 0; --len) {
      if (len >= pattern_.size()) {
        bool hit = true;
        for (std::size_t i = 0; i < pattern_.size() && hit; ++i) {
          hit = absl::EqualsIgnoreCase(AV(comps[len - 1 - i]),
                                       AV(pattern_[pattern_.size() - 1 - i]));
        }
        if (hit) return Prohibited(path);
      }
      if (!is_dir_) break;
    }
    return Error();
  }

 private:
  std::vector<std::string> pattern_;
  bool is_dir_;
};

class ExtensionIgnore : public StaticIgnore {
 public:
  explicit ExtensionIgnore(std::string ext) : extension_(absl::AsciiStrToLower(AV(ext))) {}
  Error Ignore(const Context&, const fs::Path& path, bool is_dir) const override {
    if (is_dir) return Error();
    std::string_view raw = path.RawPath();
    std::string name = absl::AsciiStrToLower(AV(raw.substr(raw.rfind('/') + 1)));
    return absl::EndsWith(name, extension_) ? Prohibited(path) : Error();
  }

 private:
  std::string extension_;
};

class CompositeAllIgnore : public GitIgnoreV2 {
 public:
  explicit CompositeAllIgnore(std::vector<GitIgnoreV2Ptr> ignores) : ignores_(std::move(ignores)) {}
  Error Ignore(const Context& ctx, const fs::Path& path, bool is_dir) const override {
    for (const GitIgnoreV2Ptr& g : ignores_) {
      if (Error err = g->Ignore(ctx, path, is_dir)) return err;
    }
    return Error();
  }
  void InvalidateIgnoreFile(const fs::Path& path) const override {
    for (const GitIgnoreV2Ptr& g : ignores_) g->InvalidateIgnoreFile(path);
  }
  bool ShouldIgnore(const Context& ctx, const fs::Path& path, bool is_dir) const override {
    for (const GitIgnoreV2Ptr& g : ignores_) {
      if (g->ShouldIgnore(ctx, path, is_dir)) return true;
    }
    return false;
  }

 private:
  std::vector<GitIgnoreV2Ptr> ignores_;
};

class HgIgnore : public StaticIgnore {
 public:
  HgIgnore(std::vector<Pattern> globs, std::vector<std::unique_ptr<RE2>> regexps)
      : glob_patterns_(std::move(globs)), regex_patterns_(std::move(regexps)) {}

  Error Ignore(const Context&, const fs::Path& path, bool is_dir) const override {
    if (const fs::FileSystemPtr& f = path.GetFS()) {
      if (Result<fs::Path> pellix = f->PellixDir(); pellix.ok() && path.IsRelativeTo(*pellix)) {
        return Error();
      }
    }
    std::vector<std::string> comps = ComponentsOf(path);
    for (const std::string& c : comps) {
      if (c == ".agents" || c == ".agent" || c == "_agents" || c == "_agent") return Error();
    }
    std::vector<std::string_view> views = Views(comps);
    for (const Pattern& p : glob_patterns_) {
      MatchResult r = p.Match(views, is_dir);
      // An exclusion of a directory also covers everything below it.
      for (std::size_t len = views.size(); r == MatchResult::kNoMatch && !p.inclusion() &&
                                           len-- > 1;) {
        r = p.Match(std::span(views).first(len), true);
      }
      if (r == MatchResult::kInclude) return Error();
      if (r == MatchResult::kExclude) return Refused(path);
    }
    if (!regex_patterns_.empty()) {
      const fs::RelativePath rel_path = path.RelativeToRoot();
      const std::string& rel = rel_path.String();
      for (const auto& re : regex_patterns_) {
        if (RE2::PartialMatch(rel, *re)) return Refused(path);
      }
    }
    return Error();
  }

 private:
  static Error Refused(const fs::Path& p) {
    return errors::Newf("Access to %v is prohibited by hgignore", errors::Safe(p));
  }

  std::vector<Pattern> glob_patterns_;
  std::vector<std::unique_ptr<RE2>> regex_patterns_;
};

}  // namespace

GitIgnoreV2Ptr NewGitIgnore(std::string ignore_file_name) {
  return std::make_shared<GitIgnoreImpl>(std::move(ignore_file_name));
}

GitIgnorePtr NewRepository(const fs::Path& base) {
  return NewRepositoryWithFile(base, ".gitignore");
}

GitIgnorePtr NewRepositoryWithFile(const fs::Path& base, std::string ignore_file_name) {
  return std::make_shared<GitIgnoreWithBase>(base, std::move(ignore_file_name));
}

GitIgnoreV2Ptr NewPathIgnore(fs::Path path_to_ignore, bool is_dir) {
  return std::make_shared<PathIgnore>(std::move(path_to_ignore), is_dir);
}

GitIgnoreV2Ptr NewPathPatternIgnore(std::vector<std::string> pattern, bool is_dir) {
  return std::make_shared<PathPatternIgnore>(std::move(pattern), is_dir);
}

GitIgnoreV2Ptr NewExtensionIgnore(std::string extension) {
  return std::make_shared<ExtensionIgnore>(std::move(extension));
}

GitIgnoreV2Ptr NewGitIgnoreFromIgnores(std::vector<GitIgnoreV2Ptr> ignores) {
  std::erase_if(ignores, [](const GitIgnoreV2Ptr& g) { return g == nullptr; });
  if (ignores.size() == 1) return ignores.front();
  return std::make_shared<CompositeAllIgnore>(std::move(ignores));
}

GitIgnoreV2Ptr NewHgIgnore() { return NewHgIgnoreFromFile(kHgIgnoreFile); }

GitIgnoreV2Ptr NewHgIgnoreFromFile(std::string_view os_path) {
  std::ifstream in{std::string(os_path), std::ios::binary};
  if (!in.is_open()) return nullptr;
  std::vector<Pattern> globs;
  std::vector<std::unique_ptr<RE2>> regexps;
  std::string syntax = "regexp";
  std::string raw;
  RE2::Options opts;
  opts.set_log_errors(false);
  while (std::getline(in, raw)) {
    if (raw.size() > kMaxIgnoreLine) return nullptr;
    absl::string_view trimmed = absl::StripAsciiWhitespace(raw);
    std::string_view line(trimmed.data(), trimmed.size());
    if (line.empty() || line.front() == '#') continue;
    if (absl::StartsWith(AV(line), "syntax:")) {
      syntax = std::string(absl::StripAsciiWhitespace(AV(line.substr(7))));  // NOLINT
      continue;
    }
    if (syntax == "glob") {
      globs.push_back(Pattern::Parse(line, {}));
    } else if (syntax == "regexp") {
      auto re = std::make_unique<RE2>(re2::StringPiece(line.data(), line.size()), opts);
      if (re->ok()) regexps.push_back(std::move(re));
    }
  }
  if (in.bad()) return nullptr;
  return std::make_shared<HgIgnore>(std::move(globs), std::move(regexps));
}

Result<std::vector<fs::RelativePath>> GetSubmodulesFromSubmodulesFile(const Context& ctx,
                                                                      const fs::Path& file) {
  HOV_ASSIGN_OR_RETURN(std::string text, file.ReadFileAsUTF8NoBom(ctx));
  HOV_ASSIGN_OR_RETURN(GitConfig cfg, ParseGitConfig(text));
  std::vector<fs::RelativePath> out;
  for (const GitConfigSection& sec : cfg.sections) {
    if (sec.name != "submodule" || sec.subsection.empty()) continue;
    std::string value = LastOptionValue(sec, "path");
    if (value.empty()) continue;
    Result<fs::RelativePath> rel = fs::NewRelativePath(value);
    if (!rel.ok()) continue;
    const std::string& s = rel->String();
    if (s == "." || s.empty() || !rel->IsLocal()) continue;
    out.push_back(std::move(*rel));
  }
  return out;
}

}  // namespace hov::gitignore
