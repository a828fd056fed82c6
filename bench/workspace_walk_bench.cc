// Listing a workspace under its ignore rules, against git listing the same tree.
//
// Generates a tree of about 120,000 files in ~4,000 directories with ignore files at the root and
// in one directory of eight (extension, directory, anchored, negated and "**" rules), makes it a
// git repository with nothing added, and times, best of several runs:
//   git       git ls-files --others --cached --exclude-standard
//   visit     visitWorkspaceFilesWithLimit with ".gitignore" rules, counting files
//   gitignore computeWorkspaceFiles with ".gitignore" rules (the URI tree with sizes and times)
//   default   computeWorkspaceFiles with the workspace manager's rule set
// Each listing starts from new rule sets, so ignore files are read again as git reads them. Peak
// resident memory is the peak of the process that listed (each run is a child process).
//
// Usage: hov_bench_workspace_walk [files (default 120000)] [runs (default 5)] [dir]
// With dir the tree is generated there (once; an existing tree is reused) and kept.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "base/context/context.h"
#include "base/exec/exec.h"
#include "fs/local/local.h"
#include "fs/workspace_manager/traversal.h"
#include "gitignore/default_ignore.h"
#include "gitignore/gitignore.h"
#include "testing/fixtures/temp_dir.h"

namespace {

using hov::Context;

void WriteFile(const std::string& path, const std::string& data) {
  std::ofstream(path, std::ios::binary) << data;
}

// The ignore file of one directory of eight below the root, by turns.
const char* const kNestedIgnores[] = {
    "*.pyc\n!keep.pyc\n/local_*\n",
    "cache/\n*.bak\n",
    "gen/**/*.json\n!gen/**/schema.json\n",
    "*\n!*/\n!*.cc\n!*.h\n!.gitignore\n",
};

// Names of a directory's files: sources mostly, with some that the rules above exclude.
const char* const kFileNames[] = {
    "main.cc",  "util.cc",    "util.h",     "README.md", "data.json", "a.o",       "run.log",
    "keep.log", "notes.txt",  "mod.py",     "mod.pyc",   "keep.pyc",  "local_cfg", "x.bak",
    "gen_out",  "schema.json", "index.ts",  "style.css", "Makefile",  "b.c",       "c.c",
    "d.h",      "e.rs",       "f.go",       "g.java",    "h.kt",      "i.sh",      "j.yaml",
    "k.toml",   "l.cfg",
};
const char* const kDirNames[] = {"src", "lib", "build", "gen", "cache", "pkg", "dist", "test"};

struct TreeShape {
  int fanout;
  int depth;
  int files_per_dir;
};

// Creates the tree below root; returns the number of files written.
long Generate(const std::string& root, long want_files) {
  // fanout 5 to depth 5 gives 3,906 directories; the files per directory follow from the count.
  const TreeShape shape{5, 5, static_cast<int>(std::max<long>(1, want_files / 3906))};
  std::mt19937 rng(7);
  long files = 0;
  long dirs = 0;
  std::function<void(const std::string&, int)> fill = [&](const std::string& dir, int depth) {
    mkdir(dir.c_str(), 0755);
    ++dirs;
    if (depth > 0 && dirs % 8 == 0) {
      WriteFile(dir + "/.gitignore", kNestedIgnores[(dirs / 8) % 4]);
      ++files;
    }
    for (int i = 0; i < shape.files_per_dir; ++i) {
      const char* base = kFileNames[(rng() + i) % std::size(kFileNames)];
      WriteFile(dir + "/" + std::to_string(i) + "_" + base, "x");
      ++files;
    }
    if (depth == shape.depth) return;
    for (int i = 0; i < shape.fanout; ++i) {
      fill(dir + "/" + kDirNames[(rng() + i) % std::size(kDirNames)] + std::to_string(i),
           depth + 1);
    }
  };
  mkdir(root.c_str(), 0755);
  WriteFile(root + "/.gitignore",
            "*.o\n*.log\n!keep.log\nbuild*/\n/dist*\n*.swp\n*gen_*\n**/test*/**/*.cfg\n");
  fill(root + "/w", 0);
  return files + 1;
}

struct Measure {
  double best_ms = 1e18;
  double median_ms = 0;
  long files = 0;
  long peak_rss_kb = 0;
};

// One run in a child process, so that every run starts from the same small heap: the elapsed
// time from fork to exit (a fork of this process costs well under a millisecond), the files
// listed (what the body returns as its exit status is not wide enough: it writes them to a pipe)
// and the child's peak resident size.
struct Run {
  double ms = 0;
  long files = -1;
  long peak_rss_kb = 0;
};
Run RunInChild(const std::function<long()>& body) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    long files = body();
    (void)!write(fds[1], &files, sizeof files);
    _exit(0);
  }
  close(fds[1]);
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  Run r;
  r.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
             .count();
  if (read(fds[0], &r.files, sizeof r.files) != sizeof r.files) r.files = -1;
  close(fds[0]);
  r.peak_rss_kb = usage.ru_maxrss;
  return r;
}

Measure Time(int runs, const std::function<long()>& body) {
  Measure m;
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    Run r = RunInChild(body);
    times.push_back(r.ms);
    m.files = r.files;
    m.peak_rss_kb = std::max(m.peak_rss_kb, r.peak_rss_kb);
  }
  std::sort(times.begin(), times.end());
  m.best_ms = times.front();
  m.median_ms = times[times.size() / 2];
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  const long want = argc > 1 ? std::atol(argv[1]) : 120000;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  hov::testutil::TempDir tmp("workspace_walk_bench");
  const std::string root = argc > 3 ? argv[3] : tmp.path() + "/tree";
  const std::string ws = root + "/w";
  struct stat st;
  if (stat(ws.c_str(), &st) != 0) {
    long n = Generate(root, want);
    std::printf("generated %ld files below %s\n", n, root.c_str());
    hov::exec::Cmd init = hov::exec::Command("git", {"init", "-q", root});
    if (!init.CombinedOutput().ok()) return 1;
  }
  const Context ctx = Context::Background();
  hov::Result<hov::fs::Path> ws_path = hov::fs::local::LocalPath(ws);
  if (!ws_path.ok()) return 1;
  const hov::fs::FileSystemPtr lfs = ws_path->GetFS();

  const std::string git_out = root + "/.git/listing";
  Measure git = Time(runs, [&] {
    // git replaces the child, so the child's peak is git's own.
    setenv("HOME", root.c_str(), 1);
    setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    if (freopen(git_out.c_str(), "w", stdout) == nullptr) return -1L;
    execlp("git", "git", "-C", ws.c_str(), "ls-files", "--others", "--cached",
           "--exclude-standard", static_cast<char*>(nullptr));
    return -1L;
  });
  {
    std::ifstream in(git_out);
    git.files = std::count(std::istreambuf_iterator<char>(in), {}, '\n');
  }
  const Measure visit = Time(runs, [&] {
    long n = 0;
    hov::Error err = hov::workspace_manager::VisitWorkspaceFilesWithLimit(
        ctx, *ws_path, hov::gitignore::NewGitIgnore(".gitignore"), 0, false,
        [&](const hov::fs::Path&, const hov::fs::DirEntry&) {
          ++n;
          return hov::Error();
        });
    return err ? -1L : n;
  });
  const Measure gitignore = Time(runs, [&] {
    auto got = hov::workspace_manager::ComputeWorkspaceFiles(
        ctx, *ws_path, hov::gitignore::NewGitIgnore(".gitignore"));
    return got.err ? -1L : static_cast<long>(got.files.Size());
  });
  const Measure all = Time(runs, [&] {
    auto got = hov::workspace_manager::ComputeWorkspaceFiles(
        ctx, *ws_path, hov::gitignore::NewDefaultIgnore(lfs));
    return got.err ? -1L : static_cast<long>(got.files.Size());
  });

  std::printf("%-10s %8s %10s %10s %8s %14s\n", "listing", "files", "best ms", "median ms",
              "x git", "peak RSS KiB");
  auto row = [&](const char* name, const Measure& m) {
    std::printf("%-10s %8ld %10.1f %10.1f %8.2f %14ld\n", name, m.files, m.best_ms, m.median_ms,
                m.best_ms / git.best_ms, m.peak_rss_kb);
  };
  row("git", git);
  row("visit", visit);
  row("gitignore", gitignore);
  row("default", all);
  return 0;
}
