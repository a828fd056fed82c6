#include "noctra/utils/sed/engine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/exec/exec.h"
#include "gtest/gtest.h"
#include "testing/fixtures/temp_dir.h"

namespace hov::sed {
namespace {

namespace fs = std::filesystem;

using testutil::TempDir;

std::string ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

void WriteAll(const std::string& path, const std::string& data) {
  std::ofstream f(path, std::ios::binary);
  f << data;
}

std::string ReplaceAll(std::string s, const std::string& from, const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
    s.replace(at, from.size(), to);
  }
  return s;
}

Result<std::string> Sed(const std::vector<std::string>& exprs, const std::string& input,
                        bool quiet = false, bool basic = true) {
  Options opts;
  opts.Quiet = quiet;
  opts.BasicSyntax = basic;
  return RunExpressionsWithOptions(exprs, input, opts);
}

std::string MustRun(const std::vector<std::string>& exprs, const std::string& input,
                    const Options& opts) {
  Result<std::string> r = RunExpressionsWithOptions(exprs, input, opts);
  EXPECT_TRUE(r.ok()) << r.error().Message();
  return r.ok() ? *r : "";
}

// A file gate that lets scripts reach only paths inside dir (as the gate sees them: absolute,
// links resolved).
std::function<bool(std::string_view, bool)> AllowUnder(const std::string& dir) {
  const std::string root = fs::canonical(dir).string() + "/";
  return [root](std::string_view path, bool) { return path.starts_with(root); };
}

constexpr char kFive[] = "one\ntwo\nthree\nfour\nfive\n";

// Scripts within the dialect both editors share, run by GNU sed and by the engine on the same
// input. "@D@" stands for a scratch directory (one per editor) so `w` and `r` can be compared
// by the files they leave behind.
TEST(EngineTest, AgreesWithGnuSed) {
  struct Case {
    std::vector<std::string> exprs;
    std::string input = kFive;
    bool quiet = false;
    bool ere = false;
  };
  const std::vector<Case> cases = {
      {{"p"}},
      {{"2p"}, kFive, true},
      {{"$p"}, kFive, true},
      {{"$="}, kFive, true},
      {{"="}},
      {{"2,4d"}},
      {{"3,$d"}},
      {{"3,1p"}},
      {{"2,/o/d"}},
      {{"/two/,/four/d"}},
      {{"/one/,/t/p"}, kFive, true},
      {{"2,+2d"}},
      {{"2,+0d"}},
      {{"/t/,+1d"}},
      {{"/a/,+1d"}, "a\na\na\nx\ny\n"},
      {{"/e/!p"}, kFive, true},
      {{"1!G;h;$!d"}},
      {{"$!d"}},
      {{"3q"}},
      {{"q;p"}},
      {{"2{p;q;}"}, kFive, true},
      {{"n;d"}},
      {{"n;p"}, kFive, true},
      {{"n;n;s/$/!/"}},
      {{"h;n;G;p"}, kFive, true},
      {{"2{h;d;};4G"}},
      {{"G"}},
      {{"x;$!d"}},
      {{"$!{h;};${x;p;}"}, kFive, true},
      {{"N;P;D"}},
      {{"$!N;P;D"}},
      {{"N;N;s/\\n/,/g"}},
      {{":a;N;$!ba;s/\\n/ /g"}},
      {{":a;N;$!ba;s/\\n/ /g"}, "single\n"},
      {{"/two/{n;p;}"}, kFive, true},
      {{"/two/{s/two/2/;b};s/o/0/"}},
      {{"/o/{d;};p"}},
      {{"2!{s/o/O/;}"}},
      {{"s/o/0/"}},
      {{"s/o/0/g"}},
      {{"s/e/E/2"}},
      {{"s/x/y/2"}, "xxx\n"},
      {{"s/x/y/4;ta;s/$/ no/;b;:a;s/$/ yes/"}, "xxx\n"},
      {{"s/a/a/g;ta;s/$/ no/;b;:a;s/$/ yes/"}, "a\n"},
      {{"s/o/0/;t;s/e/3/"}},
      {{"s/\\(t\\)\\(w\\)/\\2\\1/"}},
      {{"s/\\(ab\\)\\(cd\\)/\\2\\1/"}, "abcd\n"},
      {{"s/[aeiou]/(&)/g"}},
      {{"s/x/[&]/g"}, "xx\n"},
      {{"s/x/\\&/"}, "x\n"},
      {{"s/o*/X/g"}},
      {{"s/a*/x/g"}, "baaac\n"},
      {{"s/^/> /"}},
      {{"s/$/ </"}},
      {{"s/.*/\"&\"/"}},
      {{"s/\\./!/g"}, "a.b.c\n"},
      {{"s/\\t/T/"}, "a\tb\n"},
      {{"s/[[:upper:]]/u/g"}, "ABc\n"},
      {{"s/\\(ab\\)\\+/X/"}, "ababc\n"},
      {{"s/a+b/X/"}, "a+b aab\n"},
      {{"s/a\\{2\\}/X/"}, "aaa\n"},
      {{"s|x\\|y|z|"}, "x|y\n"},
      {{"s/[/]/x/"}, "a/b\n"},
      {{"/two/s//2/"}},
      {{":x;s/^\\(.\\{1,6\\}\\)$/ \\1/;tx"}},
      {{"s/(t)(h)/\\2\\1/g"}, kFive, false, true},
      {{"s/(o|e)+/#/g"}, kFive, false, true},
      {{"s/o{2}/00/"}, "foo\n", false, true},
      {{"y/abcdefghijklmnopqrstuvwxyz/ABCDEFGHIJKLMNOPQRSTUVWXYZ/"}},
      {{"y/o/\\n/"}},
      {{"y/abc/xyz/"}, "aabbcc\n"},
      {{"2i\\\ninserted"}},
      {{"2a\\\nappended\n3a\\\nmore\\\nlines"}},
      {{"1i\\START", "$a\\END"}},
      {{"2,3c\\\nchanged"}},
      {{"$c\\\nlast"}},
      {{"2q", "a\\\nqueued"}},
      {{"l"}, "a\tb\\c\x01\x7f\xc3\xa9\n", true},
      {{"s/o/0/", "s/e/3/"}},
      {{"/o/w @D@/out.txt"}},
      {{"s/e/E/w @D@/sw.txt"}},
      {{"2r @D@/in.txt"}},
      {{"2r @D@/missing.txt"}},
      {{"1h;3g"}},
      {{"H;$!d;x;s/\\n/,/g"}},
      {{"2p;# note", "#comment\n3p"}, kFive, true},
      {{"\\%t%d"}},
      {{"/TWO/Id"}},
      {{"s/e/E/;//d"}},
      {{"s/o/0/p"}, kFive, true},
      {{"s/O/0/Ig"}},
      {{"s/e/E/2p"}, kFive, true},
      {{"s/E/3/2Ip"}, kFive, true},
      {{"s/ /\\n/g"}, "a b c\n"},
      {{"s/o/\\t/"}},
      {{"s/o/\\x41/"}},
      {{"s/o/a\\\nb/"}},
      {{"s/\\x6f/0/g"}},
      {{"s/tw\\?o/X/"}},
      {{"1a\\\nx\\ty\\\\z"}},
      {{"2c\\\nA\\tB"}},
      {{"1,4{/t/{p;};}"}, kFive, true},
      {{"2!c\\\nX"}},
      {{"2,3!c\\\nX"}},
      {{"y/\\//|/"}, "a/b\n"},
  };
  TempDir gnu_dir, our_dir;
  Options opts;
  opts.AllowFile = AllowUnder(our_dir.path());
  for (const std::string& d : {gnu_dir.path(), our_dir.path()}) WriteAll(d + "/in.txt", "INS\n");
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "case " << index++ << ": " << c.exprs[0]);
    // The oracle, in the C locale so `l` escapes every byte above 127 as we do.
    const std::string input_path = gnu_dir.path() + "/input";
    WriteAll(input_path, c.input);
    std::vector<std::string> args;
    if (c.quiet) args.push_back("-n");
    if (c.ere) args.push_back("-E");
    for (const std::string& e : c.exprs) {
      args.push_back("-e");
      args.push_back(ReplaceAll(e, "@D@", gnu_dir.path()));
    }
    args.push_back(input_path);
    exec::Cmd cmd = exec::Command("sed", args);
    cmd.Env = std::vector<std::string>{"LC_ALL=C", "PATH=/usr/bin:/bin"};
    Result<std::string> want = cmd.Output();
    ASSERT_TRUE(want.ok()) << want.error().Message();

    std::vector<std::string> ours;
    for (const std::string& e : c.exprs) ours.push_back(ReplaceAll(e, "@D@", our_dir.path()));
    opts.Quiet = c.quiet;
    opts.BasicSyntax = !c.ere;
    Result<std::string> got = RunExpressionsWithOptions(ours, c.input, opts);
    ASSERT_TRUE(got.ok()) << got.error().Message();
    EXPECT_EQ(*got, *want);
  }
  // What `w` and the `w` flag wrote.
  for (const char* name : {"out.txt", "sw.txt"}) {
    EXPECT_EQ(ReadAll(our_dir.path() + "/" + name), ReadAll(gnu_dir.path() + "/" + name))
        << name;
  }
  EXPECT_FALSE(ReadAll(our_dir.path() + "/out.txt").empty());
}

TEST(EngineTest, LineEndings) {
  // The final newline is added; carriage returns before newlines are dropped.
  EXPECT_EQ(*Sed({"p"}, "a\nb"), "a\na\nb\nb\n");
  EXPECT_EQ(*Sed({"s/$/!/"}, "a\r\nb\r"), "a!\nb!\n");
  EXPECT_EQ(*Sed({"p"}, ""), "");
  // `n` on the last line prints it once.
  EXPECT_EQ(*Sed({"$n;d"}, "x\n"), "x\n");
}

TEST(EngineTest, UnambiguousPrintFolds) {
  EXPECT_EQ(*Sed({"l"}, std::string(100, 'a'), true),
            std::string(66, 'a') + "\\\n" + std::string(34, 'a') + "$\n");
  EXPECT_EQ(*Sed({"l"}, "\t\xc8", true), "\\t\\310$\n");
}

TEST(EngineTest, ReadInsertsNamedContents) {
  Options opts;
  opts.BasicSyntax = true;
  opts.FileContents = {{"foo", "hello"}, {"nl", "\nbody\n"}};
  // No newline is added after the contents: line 2 follows `hello` on the same line.
  EXPECT_EQ(MustRun({"1r foo"}, "l1\nl2\n", opts), "l1\nhellol2\n");
  EXPECT_EQ(MustRun({"1r nl"}, "l1\nl2\n", opts), "l1\n\nbody\nl2\n");
  EXPECT_EQ(MustRun({"1r /nonexistent/name"}, "l1\nl2\n", opts), "l1\nl2\n");
}

TEST(EngineTest, FilesOnDisk) {
  TempDir dir;
  const std::string out = dir.path() + "/w.txt";
  WriteAll(out, "kept\n");
  Options opts;
  opts.AllowFile = AllowUnder(dir.path());
  // `w` appends and never truncates.
  EXPECT_EQ(MustRun({"/b/w " + out}, "a\nb\n", opts), "a\nb\n");
  EXPECT_EQ(ReadAll(out), "kept\nb\n");
  const std::string created = dir.path() + "/new.txt";
  MustRun({"w " + created}, "x\n", opts);
  struct stat st;
  ASSERT_EQ(stat(created.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);

  // A pipe is not a file: reading or writing it must neither block nor pass any text, whether
  // or not the other end is open.
  const std::string fifo = dir.path() + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(MustRun({"r " + fifo}, "x\n", opts), "x\n");
  EXPECT_EQ(MustRun({"w " + fifo}, "x\n", opts), "x\n");
  EXPECT_EQ(MustRun({"s/x/y/w " + fifo}, "x\n", opts), "y\n");
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(MustRun({"w " + fifo}, "x\n", opts), "x\n");
  char buf[8];
  EXPECT_EQ(read(reader, buf, sizeof buf), 0);  // nothing was written into the pipe
  close(reader);

  // The gate can keep scripts away from paths.
  const std::string secret = dir.path() + "/secret";
  WriteAll(secret, "SECRET\n");
  opts.AllowFile = [](std::string_view path, bool) { return !path.ends_with("secret"); };
  EXPECT_EQ(MustRun({"r " + secret}, "x\n", opts), "x\n");
  EXPECT_EQ(MustRun({"w " + secret}, "x\n", opts), "x\n");
  EXPECT_EQ(ReadAll(secret), "SECRET\n");
}

// Scripts come from a model: without a gate they reach no file on disk, and with one, the gate
// judges the file that is really opened.
TEST(EngineTest, DiskAccessNeedsTheGate) {
  TempDir dir, outside;
  const std::string root = fs::canonical(dir.path()).string();
  const std::string secret = outside.path() + "/secret";
  WriteAll(secret, "SECRET\n");
  WriteAll(dir.path() + "/in.txt", "INS\n");
  const std::string dropped = dir.path() + "/dropped.txt";

  Options none;
  EXPECT_EQ(MustRun({"r " + secret}, "x\n", none), "x\n");
  EXPECT_EQ(MustRun({"r " + dir.path() + "/in.txt"}, "x\n", none), "x\n");
  EXPECT_EQ(MustRun({"w " + dropped, "s/x/y/w " + dropped}, "x\n", none), "y\n");
  EXPECT_FALSE(fs::exists(dropped));

  // The gate sees absolute paths with links resolved: a relative name, and a directory link.
  std::vector<std::string> seen;
  Options opts;
  opts.AllowFile = [&seen, gate = AllowUnder(dir.path())](std::string_view path, bool write) {
    seen.emplace_back(path);
    return gate(path, write);
  };
  fs::create_directory(dir.path() + "/real");
  WriteAll(dir.path() + "/real/f", "F\n");
  fs::create_directory_symlink(dir.path() + "/real", dir.path() + "/dirlink");
  const std::string relative = fs::relative(dir.path() + "/in.txt").string();
  EXPECT_EQ(MustRun({"r " + relative}, "x\n", opts), "x\nINS\n");
  EXPECT_EQ(MustRun({"r " + dir.path() + "/dirlink/f"}, "x\n", opts), "x\nF\n");
  EXPECT_EQ(seen, (std::vector<std::string>{root + "/in.txt", root + "/real/f"}));

  // A link inside the allowed directory that leads out of it is judged by its target.
  fs::create_symlink(secret, dir.path() + "/out");
  EXPECT_EQ(MustRun({"r " + dir.path() + "/out"}, "x\n", opts), "x\n");
  EXPECT_EQ(MustRun({"w " + dir.path() + "/out"}, "x\n", opts), "x\n");
  EXPECT_EQ(seen.back(), fs::canonical(secret).string());
  // A dangling link is not followed to create its target.
  const std::string target = outside.path() + "/created";
  fs::create_symlink(target, dir.path() + "/dangling");
  EXPECT_EQ(MustRun({"w " + dir.path() + "/dangling"}, "x\n", opts), "x\n");
  EXPECT_FALSE(fs::exists(target));
  EXPECT_EQ(ReadAll(secret), "SECRET\n");

  // A link swapped in after the check (here, by the gate itself) is not followed.
  const std::string swapped = dir.path() + "/swapped";
  opts.AllowFile = [&](std::string_view, bool) {
    fs::remove(swapped);
    fs::create_symlink(secret, swapped);
    return true;
  };
  WriteAll(swapped, "plain\n");
  EXPECT_EQ(MustRun({"r " + swapped}, "x\n", opts), "x\n");
  WriteAll(swapped + ".tmp", "plain\n");
  fs::rename(swapped + ".tmp", swapped);
  EXPECT_EQ(MustRun({"w " + swapped}, "x\n", opts), "x\n");
  EXPECT_EQ(ReadAll(secret), "SECRET\n");

  // So is a directory on the way swapped for a link after the check: nothing is read from or
  // written to where the link points.
  const std::string sub = dir.path() + "/sub";
  opts.AllowFile = [&](std::string_view, bool) {
    fs::rename(sub, sub + ".old");
    fs::create_directory_symlink(outside.path(), sub);
    return true;
  };
  for (const char* script : {"w ", "r "}) {
    fs::remove_all(sub);
    fs::remove_all(sub + ".old");
    fs::create_directory(sub);
    WriteAll(sub + "/secret", "INSIDE\n");
    EXPECT_EQ(MustRun({script + sub + "/secret"}, "x\n", opts), "x\n") << script;
  }
  EXPECT_EQ(ReadAll(secret), "SECRET\n");
}

// A run is bounded: a loop that never ends or a space that grows without end fails the run
// with an error instead of holding the thread or the memory.
TEST(EngineTest, RunsAreBounded) {
  struct Case {
    std::string script;
    std::string input;
    uint64_t max_steps;  // 0: the default
    uint64_t max_bytes;  // 0: the default
    std::string error;   // part of the message; empty: the run succeeds
  };
  const std::string many_lines = [] {
    std::string s;
    for (int i = 0; i < 1000; ++i) s += "line\n";
    return s;
  }();
  std::string random_ac(16'384, 'a');
  std::mt19937 rng(1);
  for (char& c : random_ac) c = "ac"[rng() % 2];
  random_ac += "\n";
  std::string minified(1 << 20, 'a');
  for (size_t i = 0; i < minified.size(); i += 10) minified[i] = 'x';
  minified += "\n";
  const std::vector<Case> cases = {
      {":a;ba", "x\n", 0, 0, "step limit"},
      {":a;s/^/x/;ta", "x\n", 0, 0, "step limit"},
      {":a;s/.*/&&/;ta", "x\n", 1'000'000, 1 << 20, "pattern space grew past"},
      {":a;H;x;ba", "x\n", 1'000'000, 1 << 20, "space grew past"},
      {":a;p;ba", "x\n", 10'000'000, 1 << 20, "output grew past"},
      {":a\na x\nba", "x\n", 1'000'000, 1 << 20, "queued appends grew past"},
      {":a;s/.*/&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&/;ta", "x\n", 1'000'000, 1 << 20,
       "pattern space grew past"},
      // Regular-expression searches are charged the text they scan: each search of this one
      // runs to the end of the line, quadratic in all (seconds for 100 KB).
      {"s/a\\(.*b\\)\\?/X/g", std::string(100'000, 'a') + "\n", 0, 0, "step limit"},
      // A loop over an expression whose matching states overflow RE2's cache: each search
      // costs milliseconds, more than its text, so it is charged by its time (half an hour
      // otherwise).
      {":a;/[ac]*a[ac]\\{20\\}b/!ba", random_ac, 0, 0, "step limit"},
      // Many short matches on one long line (a minified file) are charged the text up to each
      // match, linear in all.
      {"s/x[0-9]*/y/g", minified, 0, 0, ""},
      // The budget grows with the input: each line adds to it.
      {"p;p;p", many_lines, 100, 0, ""},
      {":a;N;$!ba;s/\\n/ /g", many_lines, 100, 0, ""},
      // Sizes may reach four times the input.
      {"s/.*/&&&/", std::string(100'000, 'a'), 0, 1000, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    Options opts;
    opts.BasicSyntax = true;
    if (c.max_steps != 0) opts.MaxSteps = c.max_steps;
    if (c.max_bytes != 0) opts.MaxBytes = c.max_bytes;
    Result<std::string> r =
        RunExpressionsWithOptions(std::vector<std::string>{c.script}, c.input, opts);
    if (c.error.empty()) {
      EXPECT_TRUE(r.ok()) << r.error().Message();
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_NE(r.error().Message().find(c.error), std::string::npos) << r.error().Message();
    }
  }
}

TEST(EngineTest, ExpressionsAndErrors) {
  // The first failing expression stops the call, with its own line numbers.
  Result<std::string> bad = Sed({"p", "p\n1k"}, "x\n");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().Message(), "2: invalid command code k");
  // Each expression checks only its own labels; a branch reaches the first definition.
  EXPECT_EQ(*Sed({"ba;:a;s/$/1/", ":a;s/$/2/"}, "x\n"), "x12\n");
  // No expression used yet: an empty pattern substitutes nothing and fails nothing.
  EXPECT_EQ(*Sed({"s//x/"}, "abc\n"), "abc\n");
  // `g` with a hold space never filled empties the pattern space.
  EXPECT_EQ(*Sed({"g"}, "abc\n"), "\n");
  // A leading blank of one-line `a` text is part of the text.
  EXPECT_EQ(*Sed({"1a hello"}, "x\n"), "x\n hello\n");
}

TEST(EngineTest, TranslationOfCharacters) {
  EXPECT_EQ(*Sed({"y/éa/eá/"}, "café\n"), "cáfe\n");
  // An invalid byte becomes U+FFFD when the table is not byte-only.
  EXPECT_EQ(*Sed({"y/é/e/"}, "\xff\n"), "\xef\xbf\xbd\n");
}

TEST(EngineTest, RestartsAndBranchesTakeNoStack) {
  std::string input;
  for (int i = 0; i < 200000; ++i) input += "line\n";
  Result<std::string> r = Sed({"$!N;P;D"}, input);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, input);
  Result<std::string> joined = Sed({":a;N;$!ba;s/\\n/+/g"}, "a\nb\nc\n");
  EXPECT_EQ(*joined, "a+b+c\n");
}

}  // namespace
}  // namespace hov::sed
