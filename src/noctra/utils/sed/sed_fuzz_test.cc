// Mutation fuzzing of the stream editor, compile and run, on inputs of the form
// "script \0 text". Seeds hold a case of each fault class the editor bounds: a search that is
// quadratic over one long line, a loop over a heavy expression, expressions that compile to
// huge programs, a loop that never reads input.
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "noctra/utils/sed/engine.h"
#include "testing/fuzz/fuzz.h"

namespace hov::sed {
namespace {

TEST(SedFuzz, CompileAndRunStayWithinTheirBudgets) {
  auto seed = [](std::string script, std::string text) { return script + '\0' + text; };
  std::string heavy_compile;
  for (int i = 0; i < 20; ++i) heavy_compile += "s/\\pL{400}N//\n";
  std::string ac(4'096, 'a');
  for (size_t i = 0; i < ac.size(); i += 3) ac[i] = 'c';
  const std::vector<std::string> seeds = {
      seed("s/a/b/g;1,3p;$!N;P;D", "one a\ntwo a\nthree\n"),
      seed("/x/,/y/{s/(.)(.)/\\2\\1/g;h;G}", "x\nab\ny\n"),
      seed("s/a(.*b)?/X/g", std::string(20'000, 'a')),
      seed(":a;/[ac]*a[ac]{20}b/!ba", ac),
      seed(heavy_compile, "x\n"),
      seed(":a;ba", "x\n"),
      seed(":a;s/.*/&&/;ta", "x\n"),
      seed("y/abc/xyz/;a\\\ntext\ni\\\nmore\n=;l", "abc\n"),
  };
  testutil::fuzz::Options options;
  options.max_len = 8 << 10;
  options.dictionary = {"*", "(a*)*", "{2,}", "\\pL{99}", ":a;", "ba", "ta", "&&", "s/", "/g", "N;",
                        "H;G;"};
  testutil::fuzz::Run(seeds, [](std::string_view in) {
    const size_t nul = in.find('\0');
    const std::string script(in.substr(0, nul));
    const std::string_view text = nul == std::string_view::npos ? "" : in.substr(nul + 1);
    Options opts;  // the default step budget, a smaller size bound, no file on disk
    opts.MaxBytes = 1 << 20;
    Result<std::string> out =
        RunExpressionsWithOptions(std::vector<std::string>{script}, text, opts);
    if (out.ok()) ASSERT_LE(out->size(), std::max<size_t>(opts.MaxBytes, 4 * text.size()) + 1);
  }, options);
}

}  // namespace
}  // namespace hov::sed
