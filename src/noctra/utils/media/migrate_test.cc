#include <algorithm>
#include <string>

#include "chat_pb/chat.pb.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "noctra/utils/media/load.h"
#include "noctra_pb/noctra.pb.h"
#include "pellix_coder/proto/trajectory.pb.h"
#include "trevoxa_common_pb/trevoxa_common.pb.h"

namespace hov::media {
namespace {

namespace pb = ::brm::noctra_pb;
using ::google::protobuf::FieldDescriptor;
using ::google::protobuf::Message;
using ::google::protobuf::Reflection;
using ::pellix_coder::Step;
using ::testing::StartsWith;

ImageData Image(const std::string& base64, const std::string& caption = "") {
  ImageData image;
  image.set_base64_data(base64);
  image.set_mime_type("image/png");
  image.set_caption(caption);
  return image;
}

// The step kinds whose payload has one older image field and one media field, driven through
// reflection so that one table covers them all.
TEST(MigrateStepToMedia, SingleImageFields) {
  struct Case {
    pb::NoctraStepType type;
    const char* payload;  // the Step's one-of member
    const char* older;
    const char* newer;
  };
  const Case cases[] = {
      {pb::NOCTRA_STEP_TYPE_VIEW_FILE, "view_file", "binary_data", "media_data"},
      {pb::NOCTRA_STEP_TYPE_OPEN_BROWSER_URL, "open_browser_url", "screenshot",
       "media_screenshot"},
      {pb::NOCTRA_STEP_TYPE_EXECUTE_BROWSER_JAVASCRIPT, "execute_browser_javascript",
       "screenshot_end", "media_screenshot_end"},
      {pb::NOCTRA_STEP_TYPE_CAPTURE_BROWSER_SCREENSHOT, "capture_browser_screenshot",
       "screenshot", "media_screenshot"},
      {pb::NOCTRA_STEP_TYPE_GENERATE_IMAGE, "generate_image", "generated_image",
       "generated_media"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload);
    const FieldDescriptor* payload_field = Step::descriptor()->FindFieldByName(c.payload);
    ASSERT_NE(payload_field, nullptr);
    const auto* payload_desc = payload_field->message_type();
    const FieldDescriptor* older = payload_desc->FindFieldByName(c.older);
    const FieldDescriptor* newer = payload_desc->FindFieldByName(c.newer);
    ASSERT_NE(older, nullptr);
    ASSERT_NE(newer, nullptr);

    auto make_step = [&](const std::string& base64, bool with_media) {
      Step step;
      step.set_type(c.type);
      Message* payload = step.GetReflection()->MutableMessage(&step, payload_field);
      payload->GetReflection()->MutableMessage(payload, older)->CopyFrom(Image(base64, "cap"));
      if (with_media) {
        Media existing;
        existing.set_inline_data("already");
        payload->GetReflection()->MutableMessage(payload, newer)->CopyFrom(existing);
      }
      return step;
    };
    auto payload_of = [&](Step& step) -> Message& {
      return *step.GetReflection()->MutableMessage(&step, payload_field);
    };

    // Converted, and the older field cleared.
    Step step = make_step("aGk=", false);
    ASSERT_FALSE(MigrateStepToMedia(&step));
    Message& p = payload_of(step);
    const Reflection* r = p.GetReflection();
    EXPECT_FALSE(r->HasField(p, older));
    ASSERT_TRUE(r->HasField(p, newer));
    const auto& media = static_cast<const Media&>(r->GetMessage(p, newer));
    EXPECT_EQ(media.inline_data(), "hi");
    EXPECT_EQ(media.description(), "cap");

    // The media field already set: nothing changes.
    step = make_step("aGk=", true);
    const std::string before = step.SerializeAsString();
    ASSERT_FALSE(MigrateStepToMedia(&step));
    EXPECT_EQ(step.SerializeAsString(), before);

    // Invalid base64: an error, and the older field left as it was.
    step = make_step("%%%", false);
    Error err = MigrateStepToMedia(&step);
    ASSERT_TRUE(err);
    EXPECT_THAT(err.Message(), StartsWith("failed to decode base64 image data"));
    EXPECT_TRUE(payload_of(step).GetReflection()->HasField(payload_of(step), older));
    EXPECT_FALSE(payload_of(step).GetReflection()->HasField(payload_of(step), newer));
  }
}

TEST(MigrateStepToMedia, UserInputImagesAndArtifactComments) {
  Step step;
  step.set_type(pb::NOCTRA_STEP_TYPE_USER_INPUT);
  pb::NoctraStepUserInput* input = step.mutable_user_input();
  *input->add_images() = Image("aGk=", "first");
  *input->add_images() = Image("aGVsbG8=", "second");
  auto* full = input->add_artifact_comments()->mutable_full_file();
  *full->mutable_image() = Image("YQ==");
  auto* selections = input->add_artifact_comments()->mutable_selections();
  selections->add_selections()->mutable_text_selection()->set_content("text");
  *selections->add_selections()->mutable_image_selection()->mutable_cropped_image() =
      Image("Yg==");

  ASSERT_FALSE(MigrateStepToMedia(&step));
  EXPECT_EQ(input->images_size(), 0);
  ASSERT_EQ(input->media_size(), 2);
  EXPECT_EQ(input->media(0).inline_data(), "hi");
  EXPECT_EQ(input->media(0).description(), "first");
  EXPECT_EQ(input->media(1).inline_data(), "hello");
  EXPECT_EQ(full->media().inline_data(), "a");
  EXPECT_FALSE(full->has_image());
  const auto& cropped = selections->selections(1).image_selection();
  EXPECT_EQ(cropped.cropped_media().inline_data(), "b");
  EXPECT_FALSE(cropped.has_cropped_image());
  EXPECT_EQ(selections->selections(0).text_selection().content(), "text");
}

TEST(MigrateStepToMedia, UserInputWithOneBadImageKeepsItsImages) {
  Step step;
  step.set_type(pb::NOCTRA_STEP_TYPE_USER_INPUT);
  *step.mutable_user_input()->add_images() = Image("aGk=");
  *step.mutable_user_input()->add_images() = Image("not base64");
  const std::string before = step.SerializeAsString();
  Error err = MigrateStepToMedia(&step);
  ASSERT_TRUE(err);
  EXPECT_THAT(err.Message(), StartsWith("failed to decode base64 image data"));
  EXPECT_EQ(step.SerializeAsString(), before);
}

TEST(MigrateStepToMedia, McpToolAndReadResource) {
  Step tool;
  tool.set_type(pb::NOCTRA_STEP_TYPE_MCP_TOOL);
  *tool.mutable_mcp_tool()->add_images() = Image("aGk=");
  ASSERT_FALSE(MigrateStepToMedia(&tool));
  EXPECT_EQ(tool.mcp_tool().images_size(), 0);
  ASSERT_EQ(tool.mcp_tool().media_size(), 1);
  EXPECT_EQ(tool.mcp_tool().media(0).inline_data(), "hi");

  Step read;
  read.set_type(pb::NOCTRA_STEP_TYPE_READ_RESOURCE);
  auto* contents = read.mutable_read_resource()->mutable_contents();
  contents->Add()->mutable_text()->set_text("words");
  *contents->Add()->mutable_image() = Image("aGk=");
  ASSERT_FALSE(MigrateStepToMedia(&read));
  EXPECT_EQ(read.read_resource().contents(0).text().text(), "words");
  const auto& item = read.read_resource().contents(1);
  ASSERT_TRUE(item.has_media_content());
  EXPECT_EQ(item.media_content().inline_data(), "hi");
  EXPECT_EQ(item.media_content().mime_type(), "image/png");
}

TEST(MigrateStepToMedia, OtherKindsAreLeftAlone) {
  // The payload is read only under its own step type.
  Step step;
  step.set_type(pb::NOCTRA_STEP_TYPE_RUN_COMMAND);
  *step.mutable_view_file()->mutable_binary_data() = Image("aGk=");
  const std::string before = step.SerializeAsString();
  ASSERT_FALSE(MigrateStepToMedia(&step));
  EXPECT_EQ(step.SerializeAsString(), before);

  // A step type without its payload gains no empty payload.
  Step bare;
  bare.set_type(pb::NOCTRA_STEP_TYPE_VIEW_FILE);
  ASSERT_FALSE(MigrateStepToMedia(&bare));
  EXPECT_FALSE(bare.has_view_file());
}

TEST(MigrateChatMessagePromptMedia, AllOrNothing) {
  ::brm::chat_pb::ChatMessagePrompt prompt;
  *prompt.add_images() = Image("aGk=");
  *prompt.add_images() = Image("aGVsbG8=");
  ASSERT_FALSE(MigrateChatMessagePromptMedia(&prompt));
  EXPECT_EQ(prompt.images_size(), 0);
  ASSERT_EQ(prompt.media_size(), 2);
  EXPECT_EQ(prompt.media(1).inline_data(), "hello");

  ::brm::chat_pb::ChatMessagePrompt bad;
  *bad.add_images() = Image("aGk=");
  *bad.add_images() = Image("!!");
  *bad.add_images() = Image("??");
  const std::string before = bad.SerializeAsString();
  Error err = MigrateChatMessagePromptMedia(&bad);
  ASSERT_TRUE(err);
  const std::string text = err.Message();
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;  // both failures, joined
  EXPECT_EQ(bad.SerializeAsString(), before);

  // Media already present: the images are not touched.
  ::brm::chat_pb::ChatMessagePrompt both;
  *both.add_images() = Image("aGk=");
  both.add_media()->set_inline_data("x");
  ASSERT_FALSE(MigrateChatMessagePromptMedia(&both));
  EXPECT_EQ(both.images_size(), 1);
  EXPECT_EQ(both.media_size(), 1);
}

}  // namespace
}  // namespace hov::media
