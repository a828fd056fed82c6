#include "noctra/utils/loopdetect.h"

#include <string>

#include "gtest/gtest.h"
#include "noctra/utils/engineerrors/errors.h"

namespace hov::noctra::utils {
namespace {

std::string Words(int n, int distinct) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "w" + std::to_string(i % distinct) + " ";
  return s;
}

// 300 distinct short words, then a five-word phrase repeated `times` times.
std::string PhraseLoop(int times) {
  std::string s = Words(300, 300);
  for (int i = 0; i < times; ++i) s += "p1 p2 p3 p4 p5 ";
  return s;
}

TEST(LoopDetectTest, Thresholds) {
  const LoopDetectionOptions d = DefaultLoopDetectionOptions();
  struct Case {
    const char* name;
    std::string text;
    bool loops;
  };
  const Case cases[] = {
      {"200 equal characters", std::string(200, 'a'), true},
      {"199 equal characters", std::string(199, 'a'), false},
      {"49 characters never examined", "x" + std::string(48, 'a'), false},
      {"99 copies of a word", Words(99, 1), false},
      {"100 copies of a word", Words(100, 1), true},
      {"24 distinct in 100", Words(100, 24), true},
      {"25 distinct in 100", Words(100, 25), false},
      {"phrase 80 times", PhraseLoop(80), true},
      {"phrase 79 times", PhraseLoop(79), false},
      {"marker", Words(100, 1) + "[ignoring loop detection]", false},
      {"loop before the last 4096 bytes", Words(150, 1) + Words(1200, 1200), false},
  };
  for (const Case& c : cases) {
    if (std::string(c.name) == "phrase 80 times") {
      ASSERT_LE(c.text.size(), 4096u);
    }
    EXPECT_EQ(static_cast<bool>(CheckContentIsLoopingWithOptions(c.text, d)), c.loops) << c.name;
  }
}

TEST(LoopDetectTest, ErrorCarriesTheMessages) {
  LoopDetectionOptions d = DefaultLoopDetectionOptions();
  d.ModelMessage = "stop repeating";
  Error err = CheckContentIsLoopingWithOptions(std::string(300, 'z'), d);
  ASSERT_TRUE(err);
  const ModelOutputError* mo = As<ModelOutputError>(err);
  ASSERT_NE(mo, nullptr);
  EXPECT_EQ(mo->Subtype, ModelOutputErrorSubtype::kBadBehavior);
  EXPECT_TRUE(mo->should_show_model_);
  EXPECT_EQ(mo->model_error_message_, "stop repeating");
  EXPECT_NE(err.Message().find("model output flagged for looping content"), std::string::npos);
}

}  // namespace
}  // namespace hov::noctra::utils
