#include "gitignore/gitignore.h"

#include <algorithm>
#include <fstream>
#include <optional>
#include <utility>

#include "absl/base/thread_annotations.h"
#include "absl/strings/ascii.h"
#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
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

// A UTF-8 byte-order mark at the start of an ignore file is not part of its first line.
std::string_view WithoutBom(std::string_view text) {
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  if (text.starts_with(kBom)) text.remove_prefix(kBom.size());
  return text;
}

// Cache entry of one directory: its ignore file compiled, and what makes it start a chain.
struct IgnoreData {
  Level patterns;
  bool is_git_root = false;
  // The submodules of a git root, as components below it, in file order.
  std::vector<std::vector<std::string>> submodules;
};
using IgnoreDataPtr = std::shared_ptr<const IgnoreData>;

class Chain;

class GitIgnoreImpl : public GitIgnoreV2, public WalkableIgnore {
 public:
  explicit GitIgnoreImpl(std::string name)
      : patterns_(radix::NewTree<std::string, IgnoreDataPtr>(
            [](const std::string& k, std::string&) { return std::string_view(k); },
            [](std::string_view b) { return std::string(b); })),
        ignore_file_name_(std::move(name)) {}

  Error Ignore(const Context& ctx, const fs::Path& path, bool is_dir) const override;
  void InvalidateIgnoreFile(const fs::Path& path) const override;
  bool ShouldIgnore(const Context& ctx, const fs::Path& path, bool is_dir) const override {
    return static_cast<bool>(Ignore(ctx, path, is_dir));
  }
  DirIgnorePtr ForDir(const Context& ctx, const fs::Path& dir) const override;

  // The directory's cache entry, read on first use.
  IgnoreDataPtr Lookup(const Context& ctx, const fs::Path& dir) const;
  const std::string& ignore_file_name() const { return ignore_file_name_; }

 private:
  // The chain judging the entries of the directory whose components below the root are `comps`.
  std::unique_ptr<Chain> ChainFor(const Context& ctx, const fs::Path& any,
                                  std::span<const std::string_view> comps) const;

  mutable absl::Mutex mu_;
  mutable radix::Tree<std::string, IgnoreDataPtr> patterns_ ABSL_GUARDED_BY(mu_);
  const std::string ignore_file_name_;
};

// The ignore files that judge the entries of one directory: the directory's own and those of the
// directories above it up to where the chain starts (the nearest git root, the submodule of it
// holding the directory, or the file-system root), and whether the directory or one above it is
// excluded. Git reads a directory's ignore file only when it does not exclude the directory;
// an excluded directory's file is never consulted here either, since everything below an
// excluded directory is refused whatever that file says.
class Chain final : public DirIgnore {
 public:
  // The pattern that decided and the depth (components below the root) of its directory.
  struct Verdict {
    MatchResult result = MatchResult::kNoMatch;
    std::size_t depth = 0;
  };

  Chain(const GitIgnoreImpl& owner, fs::Path dir, std::string rel)
      : owner_(owner), dir_(std::move(dir)), rel_(std::move(rel)), comps_(SplitComponents(rel_)) {}
  Chain(const Chain&) = delete;
  Chain& operator=(const Chain&) = delete;

  // The chain of the file-system root of `any`.
  static std::unique_ptr<Chain> AtRoot(const Context& ctx, const GitIgnoreImpl& owner,
                                       const fs::Path& any) {
    auto root = std::make_unique<Chain>(owner, any.Root(), std::string());
    IgnoreDataPtr data = owner.Lookup(ctx, root->dir_);
    if (data->is_git_root) root->repo_ = data;
    root->AddOwn(std::move(data));
    return root;
  }

  // The chain of the subdirectory `name`.
  std::unique_ptr<Chain> Down(const Context& ctx, std::string_view name) const {
    std::string rel = rel_.empty() ? std::string(name) : absl::StrCat(rel_, "/", AV(name));
    auto child = std::make_unique<Chain>(owner_, dir_.Join(name), std::move(rel));
    const std::size_t depth = child->comps_.size();
    IgnoreDataPtr data = owner_.Lookup(ctx, child->dir_);
    if (data->is_git_root) {
      child->repo_ = data;
      child->repo_depth_ = depth;
    } else {
      child->repo_ = repo_;
      child->repo_depth_ = repo_depth_;
      if (!child->StartsSubmodule()) {
        child->active_ = active_;
        child->refused_by_ = refused_by_;
        if (!refused_by_) {
          if (Verdict v = Decide(name, /*is_dir=*/true); v.result == MatchResult::kExclude) {
            child->refused_by_ = v.depth;
          }
        }
      }
    }
    child->AddOwn(std::move(data));
    return child;
  }

  Verdict Decide(std::string_view name, bool is_dir) const {
    if (refused_by_) return Verdict{MatchResult::kExclude, *refused_by_};
    for (auto it = active_.rbegin(); it != active_.rend(); ++it) {
      MatchResult r =
          MatchLevel(it->data->patterns, std::span(comps_).subspan(it->depth), name, is_dir);
      if (r != MatchResult::kNoMatch) return Verdict{r, it->depth};
    }
    return Verdict{};
  }

  // The ignore file of the directory `depth` components below the root, on this chain's path.
  fs::Path IgnoreFileAt(std::size_t depth) const {
    fs::Path dir = dir_;
    for (std::size_t up = comps_.size(); up > depth; --up) dir = dir.Dir();
    return dir.Join(owner_.ignore_file_name());
  }

  bool ShouldIgnore(std::string_view name, bool is_dir) const override {
    return Decide(name, is_dir).result == MatchResult::kExclude;
  }
  DirIgnorePtr Enter(const Context& ctx, std::string_view name) const override {
    return Down(ctx, name);
  }

 private:
  struct Link {
    IgnoreDataPtr data;
    std::size_t depth;
  };

  void AddOwn(IgnoreDataPtr data) {
    if (!data->patterns.empty()) active_.push_back(Link{std::move(data), comps_.size()});
  }

  // Whether this directory is where a submodule of the chain's git root starts: the first
  // submodule in file order that holds the directory is the directory itself.
  bool StartsSubmodule() const {
    if (repo_ == nullptr) return false;
    std::span<const std::string_view> below = std::span(comps_).subspan(repo_depth_);
    for (const std::vector<std::string>& sub : repo_->submodules) {
      if (sub.size() > below.size() || !std::equal(sub.begin(), sub.end(), below.begin())) {
        continue;
      }
      return sub.size() == below.size();
    }
    return false;
  }

  const GitIgnoreImpl& owner_;
  const fs::Path dir_;
  const std::string rel_;  // the directory's components below the root, joined by "/"
  const std::vector<std::string_view> comps_;  // views into rel_
  std::vector<Link> active_;  // the chain's levels that hold patterns, upper first
  IgnoreDataPtr repo_;        // the nearest git root's entry; null outside repositories
  std::size_t repo_depth_ = 0;
  // The depth of the ignore file that excluded this directory or one above it.
  std::optional<std::size_t> refused_by_;
};

Error GitIgnoreImpl::Ignore(const Context& ctx, const fs::Path& path, bool is_dir) const {
  const fs::RelativePath rel = path.RelativeToRoot();
  std::vector<std::string_view> comps = SplitComponents(rel.String());
  // The root has no name and is never matched.
  if (comps.empty()) return Error();
  std::unique_ptr<Chain> chain = ChainFor(ctx, path, std::span(comps).first(comps.size() - 1));
  Chain::Verdict v = chain->Decide(comps.back(), is_dir);
  if (v.result != MatchResult::kExclude) return Error();
  fs::Path file = chain->IgnoreFileAt(v.depth);
  Error cause = errors::Newf("Access to %v is prohibited by %v", errors::Safe(path),
                             errors::Safe(file));
  return MakeError<GitIgnoreErrorWithDetail>(std::move(cause), std::move(file));
}

void GitIgnoreImpl::InvalidateIgnoreFile(const fs::Path& path) const {
  if (path.Name() != ignore_file_name_) return;
  std::string key = path.Dir().UriString();
  absl::MutexLock lock(&mu_);
  patterns_.Delete(key);
}

DirIgnorePtr GitIgnoreImpl::ForDir(const Context& ctx, const fs::Path& dir) const {
  const fs::RelativePath rel = dir.RelativeToRoot();
  return ChainFor(ctx, dir, SplitComponents(rel.String()));
}

std::unique_ptr<Chain> GitIgnoreImpl::ChainFor(const Context& ctx, const fs::Path& any,
                                               std::span<const std::string_view> comps) const {
  std::unique_ptr<Chain> chain = Chain::AtRoot(ctx, *this, any);
  for (std::string_view c : comps) chain = chain->Down(ctx, c);
  return chain;
}

IgnoreDataPtr GitIgnoreImpl::Lookup(const Context& ctx, const fs::Path& dir) const {
  std::string key = dir.UriString();
  // Held while the entry is read and stored, so two tasks missing one directory read once.
  absl::MutexLock lock(&mu_);
  if (const IgnoreDataPtr* found = patterns_.Find(key)) return *found;
  auto data = std::make_shared<IgnoreData>();
  // Bytes, as git reads them: a name or a comment in another encoding changes nothing else.
  if (Result<std::string> text = dir.Join(ignore_file_name_).ReadFile(ctx); text.ok()) {
    ForEachLine(WithoutBom(*text), [&](std::string_view line) {
      if (!line.empty() && line.front() == '#') return;
      if (absl::StripAsciiWhitespace(AV(line)).empty()) return;
      data->patterns.push_back(Pattern::Parse(line));
    });
  }
  if (ignore_file_name_ == ".gitignore" && dir.Join(".git").Stat(ctx).ok()) {
    data->is_git_root = true;
    if (auto subs = GetSubmodulesFromSubmodulesFile(ctx, dir.Join(".gitmodules")); subs.ok()) {
      for (const fs::RelativePath& sub : *subs) {
        std::vector<std::string>& comps = data->submodules.emplace_back();
        for (std::string_view c : SplitComponents(sub.String())) comps.emplace_back(c);
      }
    }
  }
  patterns_.Insert(key, data);
  return data;
}

// Decisions that ask the rule set about each entry's path: for rule kinds without decisions of
// their own, and for the few directories where a path rule may refuse something.
class PathwiseDirIgnore final : public DirIgnore {
 public:
  // Below `dir`, subdirectories get `walkable`'s decisions, or pathwise ones when it is null.
  PathwiseDirIgnore(const GitIgnoreV2& rules, const WalkableIgnore* walkable, Context ctx,
                    fs::Path dir)
      : rules_(rules), walkable_(walkable), ctx_(std::move(ctx)), dir_(std::move(dir)) {}

  bool ShouldIgnore(std::string_view name, bool is_dir) const override {
    return rules_.ShouldIgnore(ctx_, dir_.Join(name), is_dir);
  }
  DirIgnorePtr Enter(const Context& ctx, std::string_view name) const override {
    fs::Path child = dir_.Join(name);
    if (walkable_ != nullptr) return walkable_->ForDir(ctx, child);
    return std::make_unique<PathwiseDirIgnore>(rules_, nullptr, ctx, std::move(child));
  }

 private:
  const GitIgnoreV2& rules_;
  const WalkableIgnore* walkable_;
  const Context ctx_;
  const fs::Path dir_;
};

// Everything below a refused directory.
class RefuseAllDirIgnore final : public DirIgnore {
 public:
  bool ShouldIgnore(std::string_view, bool) const override { return true; }
  DirIgnorePtr Enter(const Context&, std::string_view) const override {
    return std::make_unique<RefuseAllDirIgnore>();
  }
};

// What any member refuses.
class CompositeDirIgnore final : public DirIgnore {
 public:
  explicit CompositeDirIgnore(std::vector<DirIgnorePtr> members) : members_(std::move(members)) {}

  // Null for no members, the member itself for one.
  static DirIgnorePtr Of(std::vector<DirIgnorePtr> members) {
    std::erase(members, nullptr);
    if (members.empty()) return nullptr;
    if (members.size() == 1) return std::move(members.front());
    return std::make_unique<CompositeDirIgnore>(std::move(members));
  }

  bool ShouldIgnore(std::string_view name, bool is_dir) const override {
    for (const DirIgnorePtr& m : members_) {
      if (m->ShouldIgnore(name, is_dir)) return true;
    }
    return false;
  }
  DirIgnorePtr Enter(const Context& ctx, std::string_view name) const override {
    std::vector<DirIgnorePtr> below;
    below.reserve(members_.size());
    for (const DirIgnorePtr& m : members_) below.push_back(m->Enter(ctx, name));
    return Of(std::move(below));
  }

 private:
  std::vector<DirIgnorePtr> members_;
};

class GitIgnoreWithBase : public GitIgnore, public GitIgnoreV2, public WalkableIgnore {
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
  DirIgnorePtr ForDir(const Context& ctx, const fs::Path& dir) const override {
    return inner_.ForDir(ctx, dir);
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

// Whether a URI text may be equal, without regard to letter case, to one below the directory
// URI `dir`. URIs escape every byte outside ASCII, so for them case folding is ASCII folding;
// any other text is assumed to be possible.
bool MayLieBelowIgnoreCase(std::string_view uri, std::string_view dir) {
  auto ascii = [](std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return (c & 0x80) == 0; });
  };
  if (!ascii(uri) || !ascii(dir)) return true;
  if (!dir.ends_with('/')) {
    return uri.size() > dir.size() && uri[dir.size()] == '/' &&
           absl::StartsWithIgnoreCase(AV(uri), AV(dir));
  }
  return absl::StartsWithIgnoreCase(AV(uri), AV(dir));
}

class PathIgnore : public StaticIgnore, public WalkableIgnore {
 public:
  PathIgnore(fs::Path p, bool is_dir) : path_to_ignore_(std::move(p)), is_dir_(is_dir) {}
  Error Ignore(const Context&, const fs::Path& path, bool) const override {
    bool hit = is_dir_ ? path.IsRelativeTo(path_to_ignore_)
                       : path.Uri().EqualsIgnoreCase(path_to_ignore_.Uri());
    return hit ? Prohibited(path) : Error();
  }
  // Asks about entries only in the directories on the way to the ignored path.
  DirIgnorePtr ForDir(const Context& ctx, const fs::Path& dir) const override {
    if (is_dir_) {
      if (dir.IsRelativeTo(path_to_ignore_)) return std::make_unique<RefuseAllDirIgnore>();
      if (!path_to_ignore_.IsRelativeTo(dir)) return nullptr;
    } else if (!MayLieBelowIgnoreCase(path_to_ignore_.UriString(), dir.UriString())) {
      return nullptr;
    }
    return std::make_unique<PathwiseDirIgnore>(*this, this, ctx, dir);
  }

 private:
  fs::Path path_to_ignore_;
  bool is_dir_;
};

class PathPatternIgnore : public StaticIgnore, public WalkableIgnore {
 public:
  PathPatternIgnore(std::vector<std::string> pattern, bool is_dir)
      : pattern_(std::move(pattern)), is_dir_(is_dir) {}
  Error Ignore(const Context&, const fs::Path& path, bool is_dir) const override {
    if (pattern_.empty()) return errors::Newf("ignoring with empty pattern");
    if (!is_dir_ && is_dir) return Error();
    std::vector<std::string> comps = ComponentsOf(path);
    // The path itself, then (for directory rules) each ancestor; the root is never tested.
    for (std::size_t len = comps.size(); len > 0; --len) {
      if (EndsWithPattern(std::span(comps).first(len - 1), comps[len - 1])) return Prohibited(path);
      if (!is_dir_) break;
    }
    return Error();
  }
  DirIgnorePtr ForDir(const Context&, const fs::Path& dir) const override {
    if (pattern_.empty()) return std::make_unique<RefuseAllDirIgnore>();
    auto rules = std::make_unique<DirRules>(*this);
    for (const std::string& c : ComponentsOf(dir)) rules->Descend(c);
    return rules;
  }

 private:
  // Whether the path of the components `dir` and then `name` ends with the pattern.
  template <class Dir>
  bool EndsWithPattern(const Dir& dir, std::string_view name) const {
    const std::size_t n = pattern_.size();
    if (dir.size() + 1 < n || !absl::EqualsIgnoreCase(AV(name), AV(pattern_.back()))) {
      return false;
    }
    for (std::size_t i = 1; i < n; ++i) {
      if (!absl::EqualsIgnoreCase(AV(dir[dir.size() - i]), AV(pattern_[n - 1 - i]))) return false;
    }
    return true;
  }

  // The directory's last components (as many as the pattern can look back over) and, for
  // directory rules, whether the directory or one above it ends with the pattern.
  class DirRules final : public DirIgnore {
   public:
    explicit DirRules(const PathPatternIgnore& rules) : rules_(rules) {}
    void Descend(std::string_view name) {
      refused_all_ = refused_all_ || (rules_.is_dir_ && rules_.EndsWithPattern(tail_, name));
      if (rules_.pattern_.size() < 2) return;
      if (tail_.size() + 1 == rules_.pattern_.size()) tail_.erase(tail_.begin());
      tail_.emplace_back(name);
    }
    bool ShouldIgnore(std::string_view name, bool is_dir) const override {
      if (refused_all_) return true;
      if (!rules_.is_dir_ && is_dir) return false;
      return rules_.EndsWithPattern(tail_, name);
    }
    DirIgnorePtr Enter(const Context&, std::string_view name) const override {
      auto child = std::make_unique<DirRules>(*this);
      child->Descend(name);
      return child;
    }

   private:
    const PathPatternIgnore& rules_;
    std::vector<std::string> tail_;
    bool refused_all_ = false;
  };

  std::vector<std::string> pattern_;
  bool is_dir_;
};

class ExtensionIgnore : public StaticIgnore, public WalkableIgnore {
 public:
  explicit ExtensionIgnore(std::string ext) : extension_(absl::AsciiStrToLower(AV(ext))) {}
  Error Ignore(const Context&, const fs::Path& path, bool is_dir) const override {
    if (is_dir) return Error();
    std::string_view raw = path.RawPath();
    return Matches(raw.substr(raw.rfind('/') + 1)) ? Prohibited(path) : Error();
  }
  DirIgnorePtr ForDir(const Context&, const fs::Path&) const override {
    return std::make_unique<DirRules>(*this);
  }

 private:
  bool Matches(std::string_view name) const {
    return absl::EndsWithIgnoreCase(AV(name), extension_);
  }

  // The same decision in every directory.
  class DirRules final : public DirIgnore {
   public:
    explicit DirRules(const ExtensionIgnore& rules) : rules_(rules) {}
    bool ShouldIgnore(std::string_view name, bool is_dir) const override {
      return !is_dir && rules_.Matches(name);
    }
    DirIgnorePtr Enter(const Context&, std::string_view) const override {
      return std::make_unique<DirRules>(rules_);
    }

   private:
    const ExtensionIgnore& rules_;
  };

  std::string extension_;
};

class CompositeAllIgnore : public GitIgnoreV2, public WalkableIgnore {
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
  DirIgnorePtr ForDir(const Context& ctx, const fs::Path& dir) const override {
    std::vector<DirIgnorePtr> members;
    members.reserve(ignores_.size());
    for (const GitIgnoreV2Ptr& g : ignores_) members.push_back(IgnoreForDir(ctx, g, dir));
    return CompositeDirIgnore::Of(std::move(members));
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
    // The first `len` components as a path below the root.
    auto match = [&](const Pattern& p, std::size_t len, bool dir) {
      if (len == 0) return MatchResult::kNoMatch;
      return p.Match(std::span(views).first(len - 1), views[len - 1], dir);
    };
    for (const Pattern& p : glob_patterns_) {
      MatchResult r = match(p, views.size(), is_dir);
      // An exclusion of a directory also covers everything below it.
      for (std::size_t len = views.size(); r == MatchResult::kNoMatch && !p.inclusion() &&
                                           len-- > 1;) {
        r = match(p, len, true);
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

DirIgnorePtr IgnoreForDir(const Context& ctx, const GitIgnoreV2Ptr& rules, const fs::Path& dir) {
  if (rules == nullptr) return nullptr;
  if (const auto* walkable = dynamic_cast<const WalkableIgnore*>(rules.get())) {
    return walkable->ForDir(ctx, dir);
  }
  return std::make_unique<PathwiseDirIgnore>(*rules, nullptr, ctx, dir);
}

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
      globs.push_back(Pattern::Parse(line));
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
