#include "terminal/exact_match.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace hov::terminal {
namespace {

TEST(RequiresExactMatchTest, Table) {
  struct Case {
    const char* line;
    bool exact;
  } cases[] = {
      {"ls -la *.md", false},
      {"find . -name *.md", true},
      {"find . -name '*.md' -exec rm {} \\;", true},
      {"git status && git diff > /tmp/d", false},
      {"git -c core.pager=less log", true},
      {"git -ccore.pager=less log", true},
      {"git -c 'core.pager = less' log", true},
      {"git -c user.name=x commit", false},
      {"git -c alias.x=!sh commit", true},
      {"git log $BRANCH", true},
      {"git log \"$BRANCH\"", true},
      {"git log \"x$BRANCH\"", false},
      {"git clone \"x$URL\"", true},
      {"git log --exec-path=/x", true},
      {"tar -xzf a.tgz", false},
      {"tar xIf prog a.tar", true},
      {"tar -cf x.tar --to-command=sh d", true},
      {"make 2>&1 | tee log", false},
      {"make --eval=x", true},
      {"less +F log", true},
      {"cmd 3>&1", true},
      {"cmd >&3", true},
      {"cmd >&00", true},
      {"cmd 2>&3-", true},
      {"cmd 2>&1-", false},
      {"cat < /dev/tcp/h/80", true},
      {"echo x > /dev/udp/h/53", true},
      {"echo x &>> '/dev/udp/h/53'", true},
      {"cmd > $OUT", true},
      {"cmd > out.*", true},
      {"cmd > $'x'", true},
      {"echo {a,b}", true},
      {"echo a{b}c", false},
      {"echo {1..3}", true},
      {"echo $(whoami)", true},
      {"echo `whoami`", true},
      {"echo $((1+2))", true},
      {"diff <(a) <(b)", true},
      {"echo ${x@P}", true},
      {"echo ${a[0]}", true},
      {"echo ${x:0:3}", true},
      {"echo ${!x}", true},
      {"echo ${!prefix*}", false},
      {"echo ${x:-default}", false},
      {"echo \"${x:-$(id)}\"", true},
      // Inside double quotes or a heredoc body, single quotes in these words are plain
      // characters and the substitution runs.
      {"echo \"${x:-'$(rm -rf ~)'}\"", true},
      {"echo \"${x:='`rm -rf ~`'}\"", true},
      {"cat <<EOF\n${x:-'$(rm -rf ~)'}\nEOF\n", true},
      {"echo ${x:-'$(rm -rf ~)'}", false},
      {"echo \"${x#'$(rm -rf ~)'}\"", false},
      {"[[ $a -eq 1 ]]", true},
      {"[[ -v x ]]", true},
      {"[[ -f x && ( $a == b ) ]]", false},
      {"[ \"$a\" -eq 1 ]", false},
      {"for ((i=0;i<3;i++)); do :; done", true},
      {"for f in *.txt; do wc $f; done", false},
      {"declare -i n=1", true},
      {"local -n r=x", true},
      {"a[0]=1", true},
      {"x=(1 [2]=3)", true},
      {"x=(1 2)", false},
      {"nameref r=x", true},
      {"export PATH=$PATH:/opt/bin", false},
      {"declare -r X=1", false},
      {"env FOO=1 git -c core.editor=vim commit", true},
      {"env -S \"git log\"", true},
      {"cat <<EOF\n$(id)\nEOF\n", true},
      {"cat <<EOF\n$HOME\nEOF\n", false},
      {"cat <<'EOF'\n$(id)\nEOF\n", false},
      {"cat <<< \"$x\"", true},
      {"echo hi >| f", false},
      {"f() { ls; }", true},
      {"let x=1", true},
      {"((x++))", true},
      {"coproc cat", true},
      {"l* -la", true},
      {"$CMD x", true},
      {"echo 'unterminated", true},
      {"echo a\xe2\x80\x8b", true},
      {"(cd x && ls) | sort; if true; then echo; fi", false},
      {"while read l; do echo \"$l\"; done < in.txt", false},
      {"case $x in a) ls;; esac", false},
      {"time make", false},
      // Builtins that run other code hide what runs behind them.
      {"command git -c core.pager=sh log", true},
      {"builtin eval 'rm -rf x'", true},
      {"eval 'ls'", true},
      {". ./env.sh", true},
      {"exec make", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RequiresExactMatch(c.line, "bash"), c.exact) << c.line;
  }
  EXPECT_TRUE(RequiresExactMatch(std::string("echo a\0b", 8), "bash"));
  EXPECT_TRUE(RequiresExactMatch("ls", "PowerShell"));
  EXPECT_TRUE(RequiresExactMatch("ls", "PWSH"));
  EXPECT_FALSE(RequiresExactMatch("ls", ""));
}

TEST(IsExecutionHijackingFlagTest, Table) {
  struct Case {
    const char* name;
    const char* arg;
    bool want;
  } cases[] = {
      {"git", "--upload-pack=x", true},  {"git", "EXT::sh", true},
      {"git", "filter-branch", true},    {"git", "--config=core.fsmonitor=x", true},
      {"git", "filter.a.clean=x", true}, {"git", "difftool.a.cmd=x", true},
      {"git", "gpg.x.program=y", true},  {"git", "log", false},
      {"hg", "--config-env=X", true},    {"tar", "-I", true},
      {"tar", "-TTx", true},             {"tar", "cF", true},
      {"tar", "-F", true},               {"tar", "-xzf", false},
      {"zip", "--unzip-command=x", true}, {"zip", "cF", false},
      {"find", "-delete", true},         {"find", "-name", false},
      {"man", "-Hfirefox", true},        {"man", "-H", true},  // -H takes a browser attached
      {"man", "--html=sh", true},        {"man", "--html", true},
      {"man", "-k", false},
      {"more", "-Pcat", true},           {"zelko", "--run_under=x", true},
      {"ls", "--exec", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsExecutionHijackingFlag(c.name, c.arg), c.want) << c.name << " " << c.arg;
  }
  EXPECT_TRUE(IsTarOptionCluster("xzf"));
  EXPECT_FALSE(IsTarOptionCluster("-zf"));
  EXPECT_FALSE(IsTarOptionCluster("-"));
  EXPECT_FALSE(IsTarOptionCluster("-x1"));
}

TEST(SplitCommandStringToPartsTest, Table) {
  using V = std::vector<std::string>;
  EXPECT_EQ(SplitCommandStringToParts("npm run build"), (V{"npm", "run", "build"}));
  EXPECT_EQ(SplitCommandStringToParts("a && b"), (V{"a", "b"}));
  EXPECT_EQ(SplitCommandStringToParts("echo $(id)"), (V{"echo", "$(id)", "id"}));
  EXPECT_EQ(SplitCommandStringToParts("echo 'x"), (V{"echo", "'x"}));
  EXPECT_EQ(SplitCommandStringToParts("ls > f"), (V{"ls", ">f"}));
}

}  // namespace
}  // namespace hov::terminal
