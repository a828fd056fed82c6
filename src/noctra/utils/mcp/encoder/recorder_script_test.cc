#include "noctra/utils/mcp/encoder/recorder_script.h"

#include "gtest/gtest.h"
#include "noctra/utils/mcp/encoder/recorder.h"

namespace hov::encoder {
namespace {

TEST(RecorderScriptTest, FillsEveryParameter) {
  Result<std::string> script = RecorderScript({"sendWebMChunk", 1000, 640, 360});
  ASSERT_TRUE(script.ok()) << script.error().Message();
  EXPECT_EQ(script->find("{{"), std::string::npos);
  EXPECT_NE(script->find("canvas.width = 640;"), std::string::npos);
  EXPECT_NE(script->find("canvas.height = 360;"), std::string::npos);
  EXPECT_NE(script->find("globalThis['sendWebMChunk']"), std::string::npos);
  EXPECT_NE(script->find("recorder.start(1000)"), std::string::npos);
  EXPECT_NE(script->find("video/webm;codecs=vp9"), std::string::npos);
}

TEST(RecorderScriptTest, RefusesWhatWouldBreakTheScript) {
  for (RecorderScriptParams params : std::vector<RecorderScriptParams>{
           {"x'); alert(1); ('", 1000, 10, 10},
           {"", 1000, 10, 10},
           {"ok", 0, 10, 10},
           {"ok", 1000, 0, 10},
           {"ok", 1000, 10, 20000},
       }) {
    EXPECT_FALSE(RecorderScript(params).ok()) << params.binding_name;
  }
}

TEST(FrameDataUrlTest, TypeFollowsTheSignature) {
  std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "abc";
  EXPECT_EQ(FrameDataUrlJson(png), "\"data:image/png;base64,iVBORw0KGgphYmM=\"");
  EXPECT_EQ(FrameDataUrlJson("\xff\xd8\xff"), "\"data:image/jpeg;base64,/9j/\"");
  // The signature alone is not longer than eight bytes.
  EXPECT_EQ(FrameDataUrlJson(std::string("\x89PNG\r\n\x1a\n", 8)),
            "\"data:image/jpeg;base64,iVBORw0KGgo=\"");
}

}  // namespace
}  // namespace hov::encoder
