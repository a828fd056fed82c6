#include "base/importpath/importpath.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/importpath/symdemangle.h"

namespace hov::importpath {
namespace {

TEST(ImportPath, FromSourceLocation) {
  EXPECT_EQ(ImportPath(), "src/base/importpath");
  EXPECT_EQ(FunctionName(), "src/base/importpath.TestBody");
  {
    HookRestorer main_dir = ReplaceMainModuleDirForTesting("src/base/importpath");
    EXPECT_EQ(ImportPath(), "main");
    EXPECT_EQ(FunctionName(), "main.TestBody");
  }
}

TEST(ImportPath, UnqualifiedFunctionNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"void __static_initialization_and_destruction_0(int, int)", "init"},
      {"", "init"},
      {"int main(int, char**)", "main"},
      {"void hov::cli::DeclareFlags()", "DeclareFlags"},
      {"static void a::b::S<T>::f(T) [with T = int]", "f"},
      {"std::vector<int> a::Make(std::function<void(int)>)", "Make"},
  };
  for (const auto& [pretty, want] : cases) EXPECT_EQ(UnqualifiedFunctionName(pretty), want);
}

TEST(ImportPath, FrameNameRules) {
  const std::pair<std::vector<std::string_view>, const char*> cases[] = {
      {{"x/y.init"}, "x/y"},
      {{"x/y.init.ializers"}, "x/y"},
      {{"x/y.init.2"}, "x/y"},
      {{"x/y.init\u00b712"}, "x/y"},
      {{"x/y.init.\u0663"}, "x/y"},  // Arabic-Indic digit three
      {{"x/y.init.2a"}, "x/y.init"},
      {{"a/b/c.Run"}, "a/b/c"},
      {{"a/b/c.init.func1"}, "a/b/c.init"},
      {{"nodot"}, "???"},
      {{}, "???"},
      // Without "/" in the first frame, an alternative-toolchain name among the next ones wins.
      {{"wrapper", "x", "velmar3_1base_1x_0y"}, "velmar3/base/x"},
      {{"wrapper", std::string_view(kAlternativeMainInit)}, "main"},
  };
  for (const auto& [frames, want] : cases) {
    EXPECT_EQ(ImportPathOfFrames(frames), want) << (frames.empty() ? "" : frames[0]);
  }
  std::vector<std::string_view> dotted = {"a..b"};
  EXPECT_EQ(FunctionNameOfFrames(dotted), "a.b");
  std::vector<std::string_view> alt = {"f", "velmar3..z2fbase.Run"};
  EXPECT_EQ(FunctionNameOfFrames(alt), "velmar3/base.Run");
}

TEST(SymDemangle, Table) {
  const std::pair<const char*, const char*> v3[] = {
      {"a_x41b", "aAb"}, {"a_zb", "a_zb"}, {"a_", "a_"}, {"abc", "abc"},
      {"velmar3_1base_1x_0y", "velmar3/base/x.y"}, {"p_u00e9_b_a", "p\u00e9 \""},
      {"q_x4", "q_x4"}, {"q_xzz", "q_xzz"},
  };
  for (const auto& [in, want] : v3) EXPECT_EQ(symdemangle::V3Demangle(in), want) << in;
  const std::pair<const char*, const char*> v2[] = {
      {"p..u00e9q", "p\u00e9q"}, {"p..zZZq", "p..zZZq"}, {"a..z4", "a..z4"},
      {"velmar3..z2fbase", "velmar3/base"}, {"a..b", "a..b"}, {"x..ufffd", "x..ufffd"},
      {"\xe9", "\u00e9"},  // a byte above 127 stands for that character
  };
  for (const auto& [in, want] : v2) EXPECT_EQ(symdemangle::V2Demangle(in), want) << in;
  EXPECT_EQ(symdemangle::DemanglePackagePath("a_b_c"), "a/b/c");
  EXPECT_EQ(symdemangle::DemanglePackagePath("velmar3_1a_0b"), "velmar3/a.b");
}

}  // namespace
}  // namespace hov::importpath
