#include "noctra/utils/engineerrors/generate.h"

#include <memory>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "pellix_coder/framework/agent/model_request.h"
#include "pellix_coder/framework/agent/model_response.h"
#include "trevoxa_common_pb/trevoxa_common.pb.h"

namespace hov::noctra::utils {
namespace {

using brm::trevoxa_common_pb::ChatToolCall;

ChatToolCall Call(std::string id, std::string name, std::string args) {
  ChatToolCall c;
  c.set_id(std::move(id));
  c.set_name(std::move(name));
  c.set_arguments_json(std::move(args));
  return c;
}

// Replays the given chunks (null entries stand for chunks that carry nothing), then ends with
// `end_err`.
class FakeStream final : public agent::ModelResponseStream {
 public:
  FakeStream(std::vector<std::shared_ptr<agent::ModelResponseChunk>> chunks, Error end_err,
             int* closes)
      : chunks_(std::move(chunks)), end_err_(std::move(end_err)), closes_(closes) {}
  Error Close() override {
    ++*closes_;
    return Error();
  }
  Error Err() const override { return pos_ > chunks_.size() ? end_err_ : Error(); }
  const agent::ModelResponseChunk* Msg() const override {
    return pos_ >= 1 && pos_ <= chunks_.size() ? chunks_[pos_ - 1].get() : nullptr;
  }
  bool Receive() override { return ++pos_ <= chunks_.size(); }

 private:
  std::vector<std::shared_ptr<agent::ModelResponseChunk>> chunks_;
  Error end_err_;
  int* closes_;
  size_t pos_ = 0;
};

class FakeAPI final : public agent::ModelAPI {
 public:
  std::vector<std::shared_ptr<agent::ModelResponseChunk>> chunks;
  Error start_err, end_err;
  bool no_stream = false;
  int closes = 0;

  agent::ClassifyErrorResult ClassifyError(const Error&) const override { return {}; }
  Result<std::unique_ptr<agent::ModelResponseStream>> Generate(
      const Context&, const agent::ModelRequest&) override {
    if (start_err) return start_err;
    if (no_stream) return std::unique_ptr<agent::ModelResponseStream>();
    return std::unique_ptr<agent::ModelResponseStream>(
        std::make_unique<FakeStream>(chunks, end_err, &closes));
  }
};

std::shared_ptr<agent::ModelResponseChunk> Chunk(std::string text, std::string thinking,
                                                 std::vector<ChatToolCall> calls = {}) {
  auto c = std::make_shared<agent::ModelResponseChunk>();
  c->delta_text = std::move(text);
  c->delta_thinking = std::move(thinking);
  c->delta_tool_calls = std::move(calls);
  return c;
}

TEST(GenerateFullResponseTest, JoinsTextThinkingAndToolCallDeltas) {
  FakeAPI api;
  api.chunks = {
      Chunk("", "", {Call("", "orphan", "dropped")}),  // continues no call: dropped
      Chunk("Hel", "hm"),
      nullptr,
      Chunk("lo", ", ok", {Call("a", "f", "{")}),
      Chunk("", "", {Call("", "", "}"), Call("b", "g", "[")}),
      Chunk("", "", {Call("", "g2", "]")}),  // a name on a continuation replaces the name
  };
  agent::ModelRequest req;
  auto got = GenerateFullResponse(Context::Background(), api, req);
  ASSERT_TRUE(got.ok()) << got.error().Message();
  EXPECT_EQ(got->Text, "Hello");
  EXPECT_EQ(got->Thinking, "hm, ok");
  ASSERT_EQ(got->tool_calls.size(), 2u);
  EXPECT_EQ(got->tool_calls[0].id(), "a");
  EXPECT_EQ(got->tool_calls[0].name(), "f");
  EXPECT_EQ(got->tool_calls[0].arguments_json(), "{}");
  EXPECT_EQ(got->tool_calls[1].name(), "g2");
  EXPECT_EQ(got->tool_calls[1].arguments_json(), "[]");
  EXPECT_EQ(api.closes, 1);
}

TEST(GenerateFullResponseTest, StartAndStreamErrors) {
  FakeAPI api;
  api.start_err = New("no backend");
  auto got = GenerateFullResponse(Context::Background(), api, agent::ModelRequest{});
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error(), api.start_err);  // unchanged
  EXPECT_EQ(api.closes, 0);

  api.start_err = Error();
  api.chunks = {Chunk("partial", "")};
  api.end_err = ErrUnexpectedEOF;
  got = GenerateFullResponse(Context::Background(), api, agent::ModelRequest{});
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().Message(), "model stream error: unexpected EOF");
  EXPECT_TRUE(Is(got.error(), ErrUnexpectedEOF));
  EXPECT_EQ(api.closes, 1);

  // A client that starts no stream without an error is not taken for an empty answer.
  api.end_err = Error();
  api.no_stream = true;
  EXPECT_FALSE(GenerateFullResponse(Context::Background(), api, agent::ModelRequest{}).ok());
}

}  // namespace
}  // namespace hov::noctra::utils
