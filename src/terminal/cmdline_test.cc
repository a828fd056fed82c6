#include "terminal/cmdline.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace hov::terminal {
namespace {

using Lists = std::vector<std::vector<std::string>>;

std::string Literal(std::string_view word) {
  auto f = ParseShell(std::string("x ") + std::string(word));
  EXPECT_TRUE(f.ok()) << word;
  if (!f.ok()) return "";
  auto& call = static_cast<syntax::CallExpr&>(*f.value()->stmts[0]->cmd);
  return WordLiteral(call.args[1].get());
}

TEST(WordLiteralTest, RemovesQuoting) {
  struct Case {
    const char* word;
    const char* want;
  } cases[] = {
      {"\"a b\"", "a b"}, {"'x'\"y\"z", "xyz"}, {"a\\ b", "a b"},     {"\"\\$x\"", "$x"},
      {"\"\\a\"", "\\a"}, {"$HOME/bin", "$HOME/bin"}, {"$'a\\tb'", "a\\tb"},
      {"\"$(date)\"", "$(date)"}, {"${x:-d}", "${x:-d}"},
  };
  for (const auto& c : cases) EXPECT_EQ(Literal(c.word), c.want) << c.word;
}

TEST(CanonicalNameTest, Table) {
  struct Case {
    const char* word;
    const char* want;
  } cases[] = {
      {"python3.11", "python3"}, {"/usr/bin/python", "python3"},
      {"'C:\\Tools\\python.exe'", "python3"}, {"python2.7", "python3"},
      {"pythonw", "pythonw"},     {"perl5.36", "perl"},    {"luajit", "luajit"},
      {"nodejs", "node"},         {"gawk", "awk"},         {"/lib64/ld-linux-x86-64.so.2", "ld.so"},
      {"ld-2.31.so", "ld.so"},    {"./bin/", "bin"},
  };
  for (const auto& c : cases) {
    auto f = ParseShell(std::string(c.word) + " arg");
    ASSERT_TRUE(f.ok()) << c.word;
    auto& call = static_cast<syntax::CallExpr&>(*f.value()->stmts[0]->cmd);
    EXPECT_EQ(CanonicalCommandName(call.args[0].get()), c.want) << c.word;
  }
  EXPECT_EQ(LastPathElement(""), ".");
  EXPECT_EQ(LastPathElement("///"), "/");
}

TEST(ExtractSimpleCommandsTest, Table) {
  struct Case {
    const char* line;
    bool subst;
    Lists want;
  } cases[] = {
      {"FOO=1 BAR=2 make -j4", true, {{"make", "-j4"}}},
      {"nice -10 make", true, {{"make"}}},
      {"nice -n 5 make", true, {{"make"}}},
      {"nice -n", true, {{"nice", "-n"}}},
      {"env -S \"a b\"", true, {{"env", "-S", "a b"}}},
      {"env --split=x cmd", true, {{"env", "--split=x", "cmd"}}},
      {"env -i -u HOME PATH=/bin ls", true, {{"ls"}}},
      {"env --chdir=/tmp ls", true, {{"ls"}}},
      {"env -- -x", true, {{"-x"}}},
      {"env FOO=1", true, {{"env", "FOO=1"}}},
      {"timeout --kill-after=5 10 cmd", true, {{"cmd"}}},
      {"timeout -- 10 cmd", true, {{"cmd"}}},
      {"timeout -s KILL 5 make", true, {{"make"}}},
      {"timeout 5", true, {{"timeout", "5"}}},
      {"nohup nice -n 5 env A=1 make all", true, {{"make", "all"}}},
      {"echo \"$(rm -rf x)\"", true, {{"echo", "$(rm -rf x)"}, {"rm", "-rf", "x"}}},
      {"echo \"$(rm -rf x)\"", false, {{"echo", "$(rm -rf x)"}}},
      {"timeout 5 ls -la > out.txt", true, {{"ls", "-la", ">out.txt"}}},
      {"cd src && make 2>/dev/null | tee log", true,
       {{"cd", "src"}, {"make", "2>/dev/null"}, {"tee", "log"}}},
      {"if [ -f x ]; then (true; git log); fi", true, {{"git", "log"}}},
      // Bash runs these substitutions although single quotes surround them.
      {"echo \"${x:-'$(rm -rf ~)'}\"", true,
       {{"echo", "${x:-'$(rm -rf ~)'}"}, {"rm", "-rf", "~"}}},
      {"cat <<E\n${x+'`id -u`'}\nE\n", true, {{"cat", "<<E"}, {"id", "-u"}}},
      {"echo $(( '$(id -u)' ))", true, {{"echo", "$(( '$(id -u)' ))"}, {"id", "-u"}}},
      {"ls @(a|$(id -u))", true, {{"ls", "@(a|$(id -u))"}, {"id", "-u"}}},
  };
  for (const auto& c : cases) {
    auto got = ExtractSimpleCommands(c.line, c.subst);
    ASSERT_TRUE(got.ok()) << c.line << ": " << got.error().Message();
    EXPECT_EQ(got.value(), c.want) << c.line;
  }
}

TEST(ExtractSimpleCommandsTest, Errors) {
  struct Case {
    const char* line;
    const char* want;
  } cases[] = {
      {"", "no commands found"},
      {"# only", "no commands found"},
      {"true", "no commands found"},
      {"[ -f x ]", "no commands found"},
      {"FOO=bar", "no commands found"},
      {"$EDITOR file",
       "process binary name must be a plain ASCII literal without quotes, escapes, or "
       "expansions: \"$EDITOR\""},
      {"\"ls\" -la",
       "process binary name must be a plain ASCII literal without quotes, escapes, or "
       "expansions: \"ls\""},
      {"\\ls", "process binary name must be a plain ASCII literal without quotes, escapes, or "
               "expansions: \"ls\""},
  };
  for (const auto& c : cases) {
    auto got = ExtractSimpleCommands(c.line, true);
    ASSERT_FALSE(got.ok()) << c.line;
    EXPECT_EQ(got.error().Message(), c.want) << c.line;
  }
  auto bad = ExtractSimpleCommands("echo 'x", true);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().Message().rfind("failed to parse command line: ", 0), 0u);
}

TEST(ExtractTest, StringsWordsAndRedirections) {
  auto s = ExtractSimpleCommandStrings("echo $(date) > f &");
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s.value(), (std::vector<std::string>{"echo $(date) >f", "date"}));

  EXPECT_EQ(ExtractAllWordsClean("a && b 'c d'"), (std::vector<std::string>{"a", "b", "c d"}));
  EXPECT_EQ(ExtractAllWordsClean("echo 'x"), (std::vector<std::string>{"echo", "'x"}));

  EXPECT_EQ(ExtractRedirectionFiles("make > build.log 2>&1"),
            std::vector<std::string>{"build.log"});
  EXPECT_EQ(ExtractRedirectionFiles("sort < in.txt >&3"), std::vector<std::string>{"3"});
  EXPECT_EQ(ExtractInputRedirectionFiles("sort < in.txt >&3"),
            std::vector<std::string>{"in.txt"});
  EXPECT_EQ(ExtractRedirectionFiles("a >&- ; b > $(c > inner)"),
            (std::vector<std::string>{"$(c >inner)", "inner"}));
  EXPECT_TRUE(ExtractRedirectionFiles("a > 'x").empty());
}

TEST(LiteralExecutableTest, Table) {
  struct Case {
    const char* line;
    const char* shell;
    const char* want;  // nullptr: failure
  } cases[] = {
      {"./build.sh --fast", "/bin/bash", "./build.sh"},
      {"ls -la | wc", "/bin/bash", nullptr},
      {"eval x", "/bin/bash", nullptr},
      {"ls", "C:\\Windows\\cmd.exe", nullptr},
      {"ls", "/usr/bin/PWSH", nullptr},
      {"ls\xc2\xa0-la", "/bin/bash", nullptr},
      {"ls \xe2\x80\xae", "/bin/bash", nullptr},
      {"ls $(x)", "/bin/bash", nullptr},
      {"ls \"${x:-'$(x)'}\"", "/bin/bash", nullptr},
      {"ls ${!x}", "/bin/bash", nullptr},
      {"ls ${!x*}", "/bin/bash", "ls"},
      {"ls > f", "/bin/bash", nullptr},
      {"A=1 ls", "/bin/bash", nullptr},
      {"l? x", "/bin/bash", nullptr},
      {"~/bin/x", "/bin/bash", nullptr},
      {"ls &", "/bin/bash", nullptr},
  };
  for (const auto& c : cases) {
    auto [name, ok] = LiteralExecutable(c.line, c.shell);
    EXPECT_EQ(ok, c.want != nullptr) << c.line;
    if (c.want != nullptr) EXPECT_EQ(name, c.want) << c.line;
  }
}

TEST(UnsafeRuneTest, Table) {
  EXPECT_FALSE(HasUnsafeRune("plain ascii\t\n"));
  EXPECT_FALSE(HasUnsafeRune("caf\xc3\xa9"));
  EXPECT_FALSE(HasUnsafeRune("\xff\xfe"));  // invalid bytes read as U+FFFD
  for (const char* s : {"\xc2\x85", "\xc2\xa0", "\xe2\x80\x83", "\xe3\x80\x80", "\xe2\x80\x8b",
                        "\xe2\x80\x8e", "\xe2\x80\xae", "\xe2\x81\xa6", "\xef\xbb\xbf",
                        "\xc2\x9b"}) {
    EXPECT_TRUE(HasUnsafeRune(s)) << s;
  }
}

}  // namespace
}  // namespace hov::terminal
