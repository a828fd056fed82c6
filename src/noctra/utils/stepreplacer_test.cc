#include "noctra/utils/stepreplacer.h"

#include <string>
#include <vector>

#include "base/errors/panic.h"
#include "gtest/gtest.h"
#include "noctra_pb/noctra.pb.h"

namespace hov::noctra::utils {
namespace {

using brm::noctra_pb::NoctraTrajectoryMetadata;

NoctraTrajectoryMetadata Meta(const std::vector<std::pair<std::string, std::string>>& pairs) {
  NoctraTrajectoryMetadata m;
  for (const auto& [from, to] : pairs) {
    auto* r = m.add_replacements();
    r->set_original(from);
    r->set_replacement(to);
  }
  return m;
}

TEST(StepReplacerTest, ForwardAndBackward) {
  const NoctraTrajectoryMetadata m = Meta({{"/a", "/b"}, {"/b", "/c"}});
  // Replaced text is not replaced again, in either direction.
  EXPECT_EQ(ReplaceFunc(&m)("/a/x"), "/b/x");
  EXPECT_EQ(ReplaceFunc(&m)("/b/x"), "/c/x");
  EXPECT_EQ(UnreplaceFunc(&m)("/c and /b"), "/b and /a");
  // The first pair in list order wins at a position.
  const NoctraTrajectoryMetadata order = Meta({{"a", "1"}, {"ab", "2"}});
  EXPECT_EQ(ReplaceFunc(&order)("ab"), "1b");
  // Two entries with the same original: the first one's replacement is used.
  const NoctraTrajectoryMetadata dup = Meta({{"x", "1"}, {"x", "2"}});
  EXPECT_EQ(ReplaceFunc(&dup)("xx"), "11");
  // No replacements, no metadata: every string unchanged.
  EXPECT_EQ(ReplaceFunc(nullptr)("/a"), "/a");
  const NoctraTrajectoryMetadata none;
  EXPECT_EQ(ReplaceFunc(&none)("/a"), "/a");
}

TEST(StepReplacerTest, Screens) {
  const NoctraTrajectoryMetadata m = Meta({{"/ws/src", "/clone/src"}});
  const ScreenFn screen = ReplaceScreen(&m);
  EXPECT_TRUE(screen("file:///ws/src/a.cc"));
  EXPECT_FALSE(screen("file:///elsewhere"));
  EXPECT_FALSE(ReplaceScreen(nullptr)("anything"));
  const NoctraTrajectoryMetadata empty_original = Meta({{"x", "y"}, {"", "z"}});
  EXPECT_TRUE(ReplaceScreen(&empty_original)("nothing in common"));
}

TEST(StepReplacerTest, ApplyRewritesOnlyWhatCanChange) {
  const NoctraTrajectoryMetadata m = Meta({{"/ws", "/clone"}});
  const StepReplacer r = NewStepReplacer(&m);
  // Any message will do as a step: use a replacement record itself.
  auto untouched = std::make_shared<const brm::noctra_pb::StringReplacement>();
  auto [same, changed] = r.Apply(untouched);
  EXPECT_EQ(same, untouched);
  EXPECT_FALSE(changed);

  auto step = std::make_shared<brm::noctra_pb::StringReplacement>();
  step->set_original("/ws/a.cc");
  step->set_replacement("keep");
  std::shared_ptr<const brm::noctra_pb::StringReplacement> in = step;
  auto [out, did] = r.Apply(in);
  EXPECT_TRUE(did);
  EXPECT_NE(out, in);
  EXPECT_EQ(out->original(), "/clone/a.cc");
  EXPECT_EQ(out->replacement(), "keep");
  EXPECT_EQ(in->original(), "/ws/a.cc");  // the input is never changed
}

TEST(StepReplacerTest, PairsAndMaps) {
  const std::vector<std::string> pairs = {"foo", "bar", "baz", "qux"};
  EXPECT_EQ(ReplaceFnFromPairs(pairs)("foo baz foo"), "bar qux bar");
  const std::vector<std::string> odd = {"foo"};
  EXPECT_THROW(ReplaceFnFromPairs(odd), Panic);
  const ReplaceFn m = ReplaceFnFromMap({{"abc", "X"}});
  EXPECT_EQ(m("abc"), "X");
  EXPECT_EQ(m("xabc"), "xabc");
}

}  // namespace
}  // namespace hov::noctra::utils
