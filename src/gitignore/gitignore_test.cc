#include "gitignore/gitignore.h"

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fs/local/local.h"
#include "testing/fs/temp_dir_test.h"
#include "gitignore/default_ignore.h"
#include "gtest/gtest.h"
#include "testing/fixtures/temp_dir.h"

namespace hov::gitignore {
namespace {

namespace stdfs = std::filesystem;

class TempTree {
 public:
  const std::string& root() const { return root_; }

  // Writes a file (or, for a name ending in "/", creates a directory) below the root.
  void Put(const std::string& rel, const std::string& content = "") const {
    stdfs::path p = stdfs::path(root_) / rel;
    if (rel.back() == '/') {
      stdfs::create_directories(p);
      return;
    }
    stdfs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
  }
  fs::Path PathOf(const std::string& rel) const {
    Result<fs::Path> p = fs::local::LocalPath(root_ + "/" + rel);
    EXPECT_TRUE(p.ok());
    return *p;
  }

 private:
  testutil::TempDir dir_{"gitignore_test"};
  std::string root_ = dir_.path();
};

std::string Shell(const std::string& cmd) {
  std::string out;
  FILE* f = popen(cmd.c_str(), "r");
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  pclose(f);
  return out;
}

// Each case is a repository with ignore files and the paths asked about ("/" marks directories).
struct OracleCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> ignore_files;
  std::vector<std::string> queries;
};

TEST(GitIgnoreOracleTest, DecisionsMatchGitCheckIgnore) {
  const OracleCase cases[] = {
      {"negation and last line wins",
       {{".gitignore", "*.log\n!keep.log\nkeep2.log\n!keep2.log\nkeep2.log\n"}},
       {"a.log", "keep.log", "d/keep.log", "d/x.log", "keep2.log", "x.txt"}},
      {"anchors",
       {{".gitignore", "/root.txt\nsub/file.txt\ndoc/*.txt\n"}},
       {"root.txt", "d/root.txt", "sub/file.txt", "d/sub/file.txt", "doc/a.txt",
        "doc/s/a.txt", "x/doc/a.txt"}},
      {"double asterisk",
       {{".gitignore", "**/logs\nout/**\na/**/z\nm**n\n"}},
       {"logs/", "x/y/logs/", "x/logs/f", "out/", "out/f", "out/d/f", "a/z", "a/b/z",
        "a/b/c/z", "az", "mXn", "mX/n"}},
      {"directory only",
       {{".gitignore", "tmp/\ncache/sub/\n"}},
       {"tmp/", "tmp/f", "x/tmp", "x/tmp2/", "cache/sub/", "cache/sub/f", "cache/sub2"}},
      {"escapes and classes",
       {{".gitignore", "\\#hash\n\\!bang\n[ab]c.txt\nq?.md\n[!x]y\n #sp\n"}},
       {"#hash", "!bang", "ac.txt", "cc.txt", "q1.md", "q12.md", "zy", "xy", " #sp"}},
      {"trailing spaces",
       {{".gitignore", "sp   \ntrail\\ \nboth\\  \n"}},
       {"sp", "trail ", "trail", "both ", "both"}},
      {"nested ignore files",
       {{".gitignore", "*.log\nlocal/\n"}, {"sub/.gitignore", "!keep.log\n/only-here\n"}},
       {"x.log", "sub/keep.log", "sub/x.log", "sub/local/", "sub/local/f", "only-here",
        "sub/only-here", "sub/d/only-here"}},
      {"excluded parent cannot be re-included",
       {{".gitignore", "build/\n!build/keep.txt\n*.o\n!*.o/\n"}},
       {"build/keep.txt", "build/x", "a.o", "d.o/", "d.o/f"}},
      {"ignore file inside an excluded directory",
       {{".gitignore", "ign/\n"}, {"ign/.gitignore", "!*\n"}},
       {"ign/f", "ign/"}},
      // Ignore files are bytes: a Latin-1 comment does not drop the file's rules, names match
      // byte for byte, and a UTF-8 byte-order mark is not part of the first pattern.
      {"bytes that are not UTF-8",
       {{".gitignore", "# r\xe8gles\n*.log\ncaf\xe9*\n"},
        {"d/.gitignore", "\xef\xbb\xbf*.tmpl\n"}},
       {"a.log", "caf\xe9.txt", "caf\xc3\xa9.txt", "d/x.tmpl", "x.tmpl"}},
      // Whitelisting: everything, then every directory again, then wanted files below.
      {"whitelist idiom",
       {{".gitignore", "*\n!*/\n"}, {"sub/.gitignore", "!*.c\n"}},
       {"top.c", "sub/a.c", "sub/a.h", "sub/deep/b.c", "sub/deep/b.h", "sub/deep/"}},
      // A rule matching ".gitignore" excludes those files, not the rules in them.
      {"rule naming the ignore files",
       {{".gitignore", ".gitignore\n"}, {"d/.gitignore", "y\n"}},
       {"d/y", "y", "d/.gitignore", ".gitignore"}},
      // An empty piece between slashes matches no component.
      {"doubled slashes",
       {{".gitignore", "a//b\n//c\nd//\ne/**//f\ng/**/h\n"}},
       {"a/b", "c", "d/", "e/f", "e/x/f", "g/h", "g/x/h"}},
  };
  for (const OracleCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree t;
    ASSERT_EQ(Shell("git init -q '" + t.root() + "' && echo ok"), "ok\n");
    for (const auto& [file, content] : c.ignore_files) t.Put(file, content);
    std::string list;
    for (const std::string& q : c.queries) {
      if (!stdfs::exists(t.root() + "/" + q)) t.Put(q);
      list += (q.back() == '/' ? q.substr(0, q.size() - 1) : q);
      list.push_back('\0');
    }
    t.Put(".queries", list);
    std::string out =
        Shell("cd '" + t.root() + "' && HOME='" + t.root() +
              "' GIT_CONFIG_NOSYSTEM=1 git check-ignore --no-index --stdin -z < .queries");
    std::set<std::string> git_ignored;
    for (std::string_view s = out; !s.empty();) {
      size_t end = s.find('\0');
      git_ignored.emplace(s.substr(0, end));
      s.remove_prefix(end == std::string_view::npos ? s.size() : end + 1);
    }
    GitIgnorePtr rules = NewRepository(t.PathOf(""));
    for (const std::string& q : c.queries) {
      bool is_dir = q.back() == '/';
      std::string rel = is_dir ? q.substr(0, q.size() - 1) : q;
      Result<fs::RelativePath> rp = fs::NewRelativePath(rel);
      ASSERT_TRUE(rp.ok());
      EXPECT_EQ(rules->Relative(Context::Background(), *rp, is_dir), git_ignored.count(rel) > 0)
          << "path \"" << q << "\"";
    }
  }
}

TEST(GitIgnoreTest, RefusalNamesTheDecidingIgnoreFile) {
  TempTree t;
  t.Put("a/.gitignore", "*.log\n");
  t.Put("a/b/.gitignore", "!keep.log\n");
  GitIgnoreV2Ptr rules = NewGitIgnore(".gitignore");
  Context ctx = Context::Background();
  EXPECT_FALSE(rules->Ignore(ctx, t.PathOf("a/b/keep.log"), false));
  Error err = rules->Ignore(ctx, t.PathOf("a/b/x.log"), false);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "Access to " + t.root() + "/a/b/x.log is prohibited by " + t.root() +
                               "/a/.gitignore");
  const auto* detail = As<GitIgnoreErrorWithDetail>(err);
  ASSERT_NE(detail, nullptr);
  EXPECT_EQ(detail->IgnoreFile.UriString(), t.PathOf("a/.gitignore").UriString());
  EXPECT_TRUE(rules->ShouldIgnore(ctx, t.PathOf("a/b/x.log"), false));
  // The root has no components and is never matched.
  EXPECT_FALSE(rules->ShouldIgnore(ctx, t.PathOf("").Root(), true));
}

TEST(GitIgnoreTest, GitRootsAndSubmodules) {
  TempTree t;
  t.Put(".gitignore", "*.txt\n*.c\n");
  t.Put(".hovermantleignore", "*.txt\n");
  t.Put("inner/.git/");
  t.Put("repo/.git/");
  t.Put("repo/.gitmodules",
        "[submodule \"sm\"]\n\tpath = sm\n[submodule \"up\"]\n\tpath = ../escape\n");
  t.Put("repo/.gitignore", "*.h\n");
  t.Put("repo/sm/.gitignore", "*.o\n");
  Context ctx = Context::Background();
  GitIgnoreV2Ptr git = NewGitIgnore(".gitignore");
  GitIgnoreV2Ptr own = NewGitIgnore(".hovermantleignore");

  struct Case {
    const char* path;
    bool git_refuses;
  };
  const Case cases[] = {
      {"a.txt", true},
      {"inner/a.txt", false},  // a git root starts a new chain
      {"repo/x.h", true},
      {"repo/sm/x.h", false},  // judged only by the submodule's own files
      {"repo/sm/x.o", true},
      {"repo/sm/d/x.h", false},
      {"repo/sm/d/x.o", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(git->ShouldIgnore(ctx, t.PathOf(c.path), false), c.git_refuses) << c.path;
  }
  // The product's own file has no git-root reset: its chain runs up to the file-system root.
  EXPECT_TRUE(own->ShouldIgnore(ctx, t.PathOf("inner/a.txt"), false));
  EXPECT_TRUE(own->ShouldIgnore(ctx, t.PathOf("repo/sm/a.txt"), false));
}

TEST(GitIgnoreTest, CachingInvalidationAndFileLimits) {
  TempTree t;
  t.Put(".gitignore", "a\n");
  Context ctx = Context::Background();
  GitIgnoreV2Ptr rules = NewGitIgnore(".gitignore");
  EXPECT_TRUE(rules->ShouldIgnore(ctx, t.PathOf("a"), false));
  t.Put(".gitignore", "b\r\n" + std::string(kMaxIgnoreLine + 1, 'x') + "\nc\n");
  EXPECT_TRUE(rules->ShouldIgnore(ctx, t.PathOf("a"), false)) << "read once until invalidated";
  rules->InvalidateIgnoreFile(t.PathOf(".hovermantleignore"));
  EXPECT_TRUE(rules->ShouldIgnore(ctx, t.PathOf("a"), false)) << "other names change nothing";
  rules->InvalidateIgnoreFile(t.PathOf(".gitignore"));
  EXPECT_FALSE(rules->ShouldIgnore(ctx, t.PathOf("a"), false));
  EXPECT_TRUE(rules->ShouldIgnore(ctx, t.PathOf("b"), false)) << "CR before LF is dropped";
  EXPECT_FALSE(rules->ShouldIgnore(ctx, t.PathOf("c"), false)) << "a too long line ends reading";

  GitIgnorePtr based = NewRepository(t.PathOf("sub"));
  t.Put("sub/.gitignore", "*\n");
  for (const char* rel : {"..", "../x", "../../sub/x"}) {
    Result<fs::RelativePath> rp = fs::NewRelativePath(rel);
    ASSERT_TRUE(rp.ok());
    EXPECT_FALSE(based->RelativeError(ctx, *rp, false)) << rel;
  }
  EXPECT_TRUE(based->Relative(ctx, *fs::NewRelativePath("x"), false));
  EXPECT_EQ(based->Base().UriString(), t.PathOf("sub").UriString());
}

TEST(OtherRuleKindsTest, PathsPatternsExtensionsAndComposites) {
  TempTree t;
  Context ctx = Context::Background();
  GitIgnoreV2Ptr exact = NewPathIgnore(t.PathOf("cfg/mcp.json"), false);
  GitIgnoreV2Ptr tree = NewPathIgnore(t.PathOf("cfg"), true);
  GitIgnoreV2Ptr git_dir = NewPathPatternIgnore({".git"}, true);
  GitIgnoreV2Ptr two = NewPathPatternIgnore({"a", "b"}, false);
  GitIgnoreV2Ptr ext = NewExtensionIgnore(".code-workspace");

  struct Case {
    const GitIgnoreV2Ptr* rules;
    const char* path;
    bool is_dir;
    bool want;
  };
  const Case cases[] = {
      {&exact, "cfg/mcp.json", false, true},
      {&exact, "CFG/MCP.json", false, true},
      {&exact, "cfg/mcp.json/x", false, false},
      {&exact, "other/mcp.json", false, false},
      {&tree, "cfg", true, true},
      {&tree, "cfg/deep/x", false, true},
      {&tree, "cfgx", false, false},
      {&git_dir, ".git", true, true},
      {&git_dir, "r/.git/objects/x", false, true},
      {&git_dir, "r/.GIT", false, true},
      {&git_dir, "x.git", false, false},
      {&two, "z/a/b", false, true},
      {&two, "z/A/B", false, true},
      {&two, "a/b", true, false},  // a file rule says nothing about directories
      {&two, "a/b/c", false, false},
      {&ext, "team.CODE-WORKSPACE", false, true},
      {&ext, "team.code-workspace", true, false},
      {&ext, "team.code-workspace.bak", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ((*c.rules)->ShouldIgnore(ctx, t.PathOf(c.path), c.is_dir), c.want) << c.path;
  }
  Error err = exact->Ignore(ctx, t.PathOf("cfg/mcp.json"), false);
  EXPECT_EQ(err.Message(), "Access to " + t.root() + "/cfg/mcp.json is prohibited");
  EXPECT_EQ(NewPathPatternIgnore({}, false)->Ignore(ctx, t.PathOf("x"), true).Message(),
            "ignoring with empty pattern");

  EXPECT_FALSE(NewGitIgnoreFromIgnores({})->ShouldIgnore(ctx, t.PathOf("x"), false));
  EXPECT_EQ(NewGitIgnoreFromIgnores({nullptr, ext, nullptr}), ext);
  GitIgnoreV2Ptr both = NewGitIgnoreFromIgnores({tree, ext});
  EXPECT_EQ(both->Ignore(ctx, t.PathOf("cfg/a.code-workspace"), false).Message(),
            "Access to " + t.root() + "/cfg/a.code-workspace is prohibited");
  EXPECT_TRUE(both->ShouldIgnore(ctx, t.PathOf("b.code-workspace"), false));
}

TEST(HgIgnoreTest, SyntaxSectionsAndExemptions) {
  TempTree t;
  setenv("HOME", t.root().c_str(), 1);
  t.Put("hg",
        "# regexps come first\n"
        "\\.orig$\n"
        "([unclosed\n"
        "syntax: rootglob\n"
        "everything\n"
        "syntax: glob\n"
        "*.pyc\n"
        "/top/build\n"
        "!keep.pyc\n");
  EXPECT_EQ(NewHgIgnoreFromFile(t.root() + "/missing"), nullptr);
  GitIgnoreV2Ptr hg = NewHgIgnoreFromFile(t.root() + "/hg");
  ASSERT_NE(hg, nullptr);
  Context ctx = Context::Background();
  struct Case {
    std::string path;
    bool want;
  };
  const std::string r = t.root().substr(1) + "/";
  const Case cases[] = {
      {r + "a.orig", true},
      {r + "everything", false},
      {r + "x/m.pyc", true},
      {r + "x/keep.pyc", true},  // the first glob in file order decides
      {"top/build/out", true},
      {r + "top/build", false},
      {r + ".pellix/m.orig", false},  // the per-user data directory
      {r + "w/.agents/m.pyc", false},
  };
  for (const Case& c : cases) {
    fs::Path p = t.PathOf("").Root().Join(c.path);
    EXPECT_EQ(hg->ShouldIgnore(ctx, p, false), c.want) << c.path;
  }
  EXPECT_EQ(hg->Ignore(ctx, t.PathOf("a.orig"), false).Message(),
            "Access to " + t.root() + "/a.orig is prohibited by hgignore");
}

// Forwards everything but the app-data directory, which it cannot give.
class NoAppDataFS : public testutil::ForwardingFS {
 public:
  using ForwardingFS::ForwardingFS;
  Result<fs::Path> AppDataDir() const override { return Error(fs::ErrNotImplemented); }
};

TEST(DefaultIgnoreTest, MembersAndPrecedence) {
  TempTree t;
  setenv("HOME", t.root().c_str(), 1);
  t.Put("w/.git/");
  t.Put("w/.gitignore", "secret.txt\n*.code-workspace\n");
  t.Put("w/.hovermantleignore", "private/\n");
  fs::FileSystemPtr lfs = t.PathOf("").GetFS();
  Context ctx = Context::Background();
  GitIgnoreV2Ptr all = NewDefaultIgnore(lfs);
  GitIgnoreV2Ptr no_git = NewDefaultIgnore(lfs, {WithRespectGitIgnore(false)});

  // A file system that cannot give its app-data directory: the rules for files in it are missing
  // and every other member still works.
  GitIgnoreV2Ptr no_app = NewDefaultIgnore(std::make_shared<NoAppDataFS>(lfs));

  struct Case {
    const char* path;
    bool all_refuses;
    bool no_git_refuses;
    bool no_app_refuses;
  };
  const Case cases[] = {
      {"w/secret.txt", true, false, true},
      {"w/.git/config", true, true, true},
      {"w/private/a", true, true, true},
      {"w/ok.txt", false, false, false},
      {".pellix/hovermantle/mcp_config.json", true, true, false},
      {".PELLIX/hovermantle/MCP_CONFIG.json", true, true, false},
      {"w/mcp_config.json", false, false, false},
      {".pellix/hovermantle/browserAllowlist.txt", true, true, false},
      {".pellix/PELLIX.md", true, true, true},
      {".pellix/AGENTS.md", true, true, true},
      {".pellix/config/AGENTS.md", true, true, true},
      {"w/AGENTS.md", false, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(all->ShouldIgnore(ctx, t.PathOf(c.path), false), c.all_refuses) << c.path;
    EXPECT_EQ(no_git->ShouldIgnore(ctx, t.PathOf(c.path), false), c.no_git_refuses) << c.path;
    EXPECT_EQ(no_app->ShouldIgnore(ctx, t.PathOf(c.path), false), c.no_app_refuses) << c.path;
  }
  EXPECT_EQ(no_app->Ignore(ctx, t.PathOf("w/a.code-workspace"), false).Message(),
            "Access to " + t.root() + "/w/a.code-workspace is prohibited by " + t.root() +
                "/w/.gitignore");
  // Refused by ".gitignore" and by the extension rule: the earlier member speaks.
  EXPECT_EQ(all->Ignore(ctx, t.PathOf("w/a.code-workspace"), false).Message(),
            "Access to " + t.root() + "/w/a.code-workspace is prohibited by " + t.root() +
                "/w/.gitignore");
  // Invalidation reaches the ignore-file members.
  t.Put("w/.gitignore", "");
  all->InvalidateIgnoreFile(t.PathOf("w/.gitignore"));
  EXPECT_FALSE(all->ShouldIgnore(ctx, t.PathOf("w/secret.txt"), false));
}

}  // namespace
}  // namespace hov::gitignore
