#include "noctra/utils/capture/capture.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fs/local/local.h"
#include "fs/path.h"
#include "google/protobuf/text_format.h"
#include "gtest/gtest.h"
#include "media/image/image.h"
#include "testing/media/test_images.h"
#include "noctra/utils/capture/capture_internal.h"
#include "noctra_pb/noctra.pb.h"
#include "pellix_coder/proto/trajectory.pb.h"
#include "testing/fixtures/temp_dir.h"
#include "trevoxa_common_pb/trevoxa_common.pb.h"
#include "testing/noctra/artifacts.h"

namespace hov::noctra::utils {
namespace {

namespace pb = ::brm::noctra_pb;
using Media = ::brm::trevoxa_common_pb::Media;
using ::pellix_coder::Step;

// ---- Step builders ----

Step UserInput(const std::string& text) {
  Step s;
  s.set_type(pb::NOCTRA_STEP_TYPE_USER_INPUT);
  s.set_status(pb::NOCTRA_STEP_STATUS_DONE);
  s.mutable_user_input()->set_user_response(text);
  return s;
}

Step Planner() {
  Step s;
  s.set_type(pb::NOCTRA_STEP_TYPE_PLANNER_RESPONSE);
  s.set_status(pb::NOCTRA_STEP_STATUS_DONE);
  return s;
}

Step Cleared(Step s) {
  s.set_status(pb::NOCTRA_STEP_STATUS_CLEARED);
  return s;
}

struct CheckpointFields {
  std::vector<std::string> captured;
  std::vector<std::string> plain;  // the older user_requests strings
  pb::NoctraStepStatus status = pb::NOCTRA_STEP_STATUS_DONE;
  bool intent_only = false;
  std::vector<std::string> parent_messages;
};

Step Checkpoint(const CheckpointFields& fields) {
  Step s;
  s.set_type(pb::NOCTRA_STEP_TYPE_CHECKPOINT);
  s.set_status(fields.status);
  pb::NoctraStepCheckpoint* cp = s.mutable_checkpoint();
  for (const std::string& t : fields.captured) cp->add_captured_user_requests()->set_text(t);
  for (const std::string& t : fields.parent_messages) cp->add_captured_parent_messages()->set_text(t);
  for (const std::string& t : fields.plain) cp->add_user_requests(t);
  cp->set_intent_only(fields.intent_only);
  return s;
}

Step SystemMessage(const std::string& sender, const std::string& text) {
  Step s;
  s.set_type(pb::NOCTRA_STEP_TYPE_SYSTEM_MESSAGE);
  s.set_status(pb::NOCTRA_STEP_STATUS_DONE);
  s.mutable_system_message()->set_message(text);
  s.mutable_system_message()->mutable_agent_message()->set_sender(sender);
  return s;
}

std::shared_ptr<ReadOnlyTrajectory> Trajectory(std::vector<Step> steps,
                                               const std::string& parent = "") {
  auto t = std::make_shared<pellix_coder::Trajectory>();
  t->set_sorvane_id("c1");
  for (Step& s : steps) *t->add_steps() = std::move(s);
  if (!parent.empty()) t->mutable_metadata()->set_parent_conversation_id(parent);
  return WrapProto(t);
}

std::vector<std::string> Texts(const std::vector<CapturedUserRequest>& entries) {
  std::vector<std::string> out;
  for (const CapturedUserRequest& e : entries) out.push_back(e.text());
  return out;
}

// A plain grey opaque PNG of the given size.
std::string MakePNG(int width, int height) {
  return image::EncodePNG(testutil::Grey(width, height)).value();
}

// ---- Capture ----

TEST(CaptureUserRequestsTest, Walk) {
  const struct {
    std::string name;
    std::vector<Step> steps;
    int64_t count;
    std::vector<std::string> want;
  } cases[] = {
      {"checkpoint fills the older slots",
       {UserInput("old"), Checkpoint({.captured = {"A", "B", "C", "D"}}), UserInput("E"), Planner(),
        UserInput("F")},
       3,
       {"D", "E", "F"}},
      {"all carried entries when there is room, and nothing older",
       {UserInput("old"), Checkpoint({.captured = {"A", "B"}}), UserInput("E")},
       5,
       {"A", "B", "E"}},
      {"cleared step ends the walk",
       {Checkpoint({.captured = {"A"}}), UserInput("E"), Cleared(Planner()), UserInput("F"),
        UserInput("G")},
       5,
       {"F", "G"}},
      {"intent-only and unfinished checkpoints are passed over",
       {Checkpoint({.captured = {"A", "B"}}), UserInput("U1"),
        Checkpoint({.captured = {"X"}, .intent_only = true}), UserInput("U2"),
        Checkpoint({.captured = {"Y"}, .status = pb::NOCTRA_STEP_STATUS_RUNNING}), UserInput("U3")},
       10,
       {"A", "B", "U1", "U2", "U3"}},
      {"older plain requests",
       {Checkpoint({.plain = {"p", "q"}}), UserInput("U")},
       5,
       {"p", "q", "U"}},
      {"a finished checkpoint with nothing lets the walk go on",
       {UserInput("U0"), Checkpoint({}), UserInput("U1")},
       5,
       {"U0", "U1"}},
      {"empty responses give no entry",
       {UserInput("U0"), UserInput(""), SystemMessage("p", "hi")},
       5,
       {"U0"}},
      {"zero count", {UserInput("U0")}, 0, {}},
      {"negative count", {UserInput("U0")}, -1, {}},
      {"no steps", {}, 3, {}},
  };
  for (const auto& c : cases) {
    auto t = Trajectory(c.steps);
    EXPECT_EQ(Texts(CaptureUserRequests(Context::Background(), *t, c.count, nullptr)), c.want)
        << c.name;
  }
}

TEST(CaptureParentMessagesTest, Walk) {
  auto t = Trajectory({Checkpoint({.captured = {"user"}, .parent_messages = {"P1", "P2"}}),
                       SystemMessage("parent", "P3"), SystemMessage("someone-else", "X"),
                       SystemMessage("parent", ""), UserInput("U"), SystemMessage("parent", "P4")},
                      "parent");
  EXPECT_EQ(Texts(CaptureParentMessages(*t, 3)), (std::vector<std::string>{"P2", "P3", "P4"}));
  EXPECT_EQ(Texts(CaptureParentMessages(*t, 10)),
            (std::vector<std::string>{"P1", "P2", "P3", "P4"}));

  auto orphan = Trajectory({SystemMessage("", "P"), SystemMessage("parent", "P")});
  EXPECT_TRUE(CaptureParentMessages(*orphan, 5).empty());
}

class CaptureMediaTest : public testutil::LocalAppDataTest {};

// Captured entries keep references, never bytes: inline bytes move to the
// conversation's transcript media files.
TEST_F(CaptureMediaTest, MediaAreOffloaded) {
  Step only_image = UserInput("");
  Media* img = only_image.mutable_user_input()->add_media();
  img->set_mime_type("image/png");
  img->set_inline_data("png-bytes");
  Media* named = only_image.mutable_user_input()->add_media();
  named->set_mime_type("application/pdf");
  named->set_uri("file:///docs/a.pdf");
  named->set_inline_data("pdf-bytes");
  Media* blob = only_image.mutable_user_input()->add_media();
  blob->mutable_blobref()->set_blob_id("b1");
  auto t = Trajectory({UserInput("first"), std::move(only_image)});

  std::vector<CapturedUserRequest> got = CaptureUserRequests(Context::Background(), *t, 5, fs_);
  ASSERT_EQ(got.size(), 2u);
  const CapturedUserRequest& e = got[1];
  EXPECT_EQ(e.text(), "");
  ASSERT_EQ(e.media_size(), 3);
  const std::string file = app_ + "/brain/c1/.system_generated/logs/media/step_1_media_0.png";
  EXPECT_EQ(e.media(0).uri(), "file://" + file);
  EXPECT_EQ(e.media(0).payload_case(), Media::PAYLOAD_NOT_SET);
  Result<fs::Path> saved = fs::AbsolutePath(file, fs_);
  ASSERT_TRUE(saved.ok());
  Result<std::string> bytes = saved->ReadFile(Context::Background());
  ASSERT_TRUE(bytes.ok());
  EXPECT_EQ(*bytes, "png-bytes");
  EXPECT_EQ(e.media(1).uri(), "file:///docs/a.pdf");
  EXPECT_EQ(e.media(1).payload_case(), Media::PAYLOAD_NOT_SET);
  EXPECT_EQ(e.media(2).blobref().blob_id(), "b1");
  // The trajectory itself is untouched.
  EXPECT_EQ(t->StepView(1)->step().user_input().media(0).inline_data(), "png-bytes");

  // An entry that is only an image renders as a bare number with its
  // attachment.
  pb::NoctraStepCheckpoint cp;
  for (const CapturedUserRequest& r : got) *cp.add_captured_user_requests() = r;
  FormattedCapturedEntries f = FormatCheckpointUserRequests(Context::Background(), &cp, {});
  EXPECT_EQ(f.text,
            "1. first\n"
            "2.\n"
            "  - [Attachment: image/png (file://" +
                file +
                ")]\n"
                "  - [Attachment: application/pdf (file:///docs/a.pdf)]\n"
                "  - [Attachment: application/octet-stream]");
  EXPECT_EQ(f.media.size(), 3u);
}

// Review comments come first, in text and in media positions (and so in file names).
TEST_F(CaptureMediaTest, ReviewCommentsLeadTheEntry) {
  Step s = UserInput("please fix");
  ASSERT_TRUE(google::protobuf::TextFormat::MergeFromString(
      R"pb(
        file_comments {
          file_uri: "f"
          file_comment_infos {
            comment: "c"
            image_selection { cropped_media { mime_type: "image/png" inline_data: "crop" } }
          }
        }
        media { mime_type: "image/jpeg" inline_data: "photo" }
      )pb",
      s.mutable_user_input()));
  auto t = Trajectory({std::move(s)});
  std::vector<CapturedUserRequest> got = CaptureUserRequests(Context::Background(), *t, 1, fs_);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(got[0].text().starts_with("The user has left some comments on their files."))
      << got[0].text();
  EXPECT_TRUE(got[0].text().ends_with("attached as image 0.\nplease fix")) << got[0].text();
  ASSERT_EQ(got[0].media_size(), 2);
  const std::string dir = "file://" + app_ + "/brain/c1/.system_generated/logs/media/";
  EXPECT_EQ(got[0].media(0).uri(), dir + "step_0_media_0.png");
  EXPECT_EQ(got[0].media(1).uri(), dir + "step_0_media_1.jpg");
}

// Without a way to save the bytes the reference is empty, and the item is
// listed as omitted.
TEST(CaptureMediaErrors, UnsavableMediaKeepNoBytes) {
  Step s = UserInput("look");
  Media* img = s.mutable_user_input()->add_media();
  img->set_mime_type("image/png");
  img->set_inline_data("png-bytes");
  auto t = Trajectory({s});
  std::vector<CapturedUserRequest> got = CaptureUserRequests(Context::Background(), *t, 1, nullptr);
  ASSERT_EQ(got.size(), 1u);
  ASSERT_EQ(got[0].media_size(), 1);
  EXPECT_EQ(got[0].media(0).uri(), "");
  EXPECT_EQ(got[0].media(0).payload_case(), Media::PAYLOAD_NOT_SET);

  pb::NoctraStepCheckpoint cp;
  *cp.add_captured_user_requests() = got[0];
  EXPECT_EQ(FormatCheckpointUserRequests(Context::Background(), &cp, {}).text,
            "1. look\n  - [Attachment omitted: image/png]");
}

// ---- Formatting ----

CapturedUserRequest Entry(const std::string& text, std::vector<Media> media = {}) {
  CapturedUserRequest e;
  e.set_text(text);
  for (Media& m : media) *e.add_media() = std::move(m);
  return e;
}

Media Ref(const std::string& mime, const std::string& uri, const std::string& name = "") {
  Media m;
  m.set_mime_type(mime);
  m.set_uri(uri);
  m.set_display_name(name);
  return m;
}

FormattedCapturedEntries Format(std::vector<CapturedUserRequest> entries,
                                const CapturedEntriesFormatOptions& options) {
  pb::NoctraStepCheckpoint cp;
  for (CapturedUserRequest& e : entries) *cp.add_captured_user_requests() = std::move(e);
  return FormatCheckpointUserRequests(Context::Background(), &cp, options);
}

TEST(FormatCapturedEntriesTest, ByteBudgetIsShared) {
  const std::string first = "1. " + std::string(30, 'a');  // 33 bytes
  const std::string second(300, 'b');                      // line of 303 bytes
  CapturedEntriesFormatOptions o;
  o.Header = "Earlier requests:";
  o.max_total_bytes = 100;
  FormattedCapturedEntries f = Format({Entry(std::string(30, 'a')), Entry(second)}, o);
  EXPECT_EQ(f.text, "Earlier requests:\n" + first + "\n2. " + std::string(64, 'b') +
                        "\n<truncated 236 bytes>");
  // Within the budget nothing is cut.
  o.max_total_bytes = 336;
  EXPECT_EQ(Format({Entry(std::string(30, 'a')), Entry(second)}, o).text,
            "Earlier requests:\n" + first + "\n2. " + second);
}

TEST(FormatCapturedEntriesTest, MediaTokenBudget) {
  CapturedEntriesFormatOptions o;
  o.max_total_media_tokens = 1000;
  o.TokensPerImage = 800;
  FormattedCapturedEntries f = Format(
      {Entry("two shots", {Ref("image/png", "file:///a.png"), Ref("image/png", "file:///b.png")}),
       Entry("and a pdf",
             {Ref("application/pdf", "file:///r.pdf", "report.pdf"), Ref("image/png", "")})},
      o);
  EXPECT_EQ(f.text,
            "1. two shots\n"
            "  - [Attachment: image/png (file:///a.png)]\n"
            "  - [Attachment omitted due to token budget: image/png "
            "(file:///b.png)]\n"
            "2. and a pdf\n"
            "  - [Attachment omitted: application/pdf (file:///r.pdf, "
            "uploaded as \"report.pdf\"); "
            "read it from that path if needed]\n"
            "  - [Attachment omitted: image/png]");
  ASSERT_EQ(f.media.size(), 1u);
  EXPECT_EQ(f.media[0].uri(), "file:///a.png");
}

// With no fixed image cost an image's size decides its cost, read from the file
// it names.
TEST_F(CaptureMediaTest, ReferencedImagesAreMeasured) {
  const std::string big = tmp_.Write("big.png", MakePNG(1500, 1000));    // 2000 tokens
  const std::string small = tmp_.Write("small.png", MakePNG(100, 100));  // the 1122 floor
  CapturedEntriesFormatOptions o;
  o.max_total_media_tokens = 1500;
  o.media_file_system = fs_;
  FormattedCapturedEntries f = Format(
      {Entry("x", {Ref("image/png", "file://" + big), Ref("image/png", "file://" + small)})}, o);
  EXPECT_EQ(f.text,
            "1. x\n"
            "  - [Attachment omitted due to token budget: image/png (file://" +
                big +
                ")]\n"
                "  - [Attachment: image/png (file://" +
                small + ")]");
  ASSERT_EQ(f.media.size(), 1u);
  // The attached copy stays a reference.
  EXPECT_EQ(f.media[0].payload_case(), Media::PAYLOAD_NOT_SET);
}

TEST(FormatCapturedEntriesTest, EmptyInputs) {
  CapturedEntriesFormatOptions o;
  o.Header = "Header";
  EXPECT_EQ(FormatCheckpointUserRequests(Context::Background(), nullptr, o).text, "");
  pb::NoctraStepCheckpoint none;
  EXPECT_EQ(FormatCheckpointUserRequests(Context::Background(), &none, o).text, "");
  EXPECT_EQ(FormatCheckpointParentMessages(Context::Background(), &none, o).text, "");

  pb::NoctraStepCheckpoint cp;
  cp.add_user_requests("old one");
  cp.add_captured_parent_messages()->set_text("from parent");
  EXPECT_EQ(FormatCheckpointUserRequests(Context::Background(), &cp, o).text, "Header\n1. old one");
  EXPECT_EQ(FormatCheckpointParentMessages(Context::Background(), &cp, o).text,
            "Header\n1. from parent");
}

TEST(FormatMediaDescriptorTest, Forms) {
  const struct {
    Media media;
    std::string want;
  } cases[] = {
      {Ref("image/png", "file:///a.png", "shot \"1\".png"),
       "image/png (file:///a.png, uploaded as \"shot \\\"1\\\".png\")"},
      {Ref("image/png", "file:///a.png", "file:///a.png"), "image/png (file:///a.png)"},
      {Ref("image/png", "file:///a.png"), "image/png (file:///a.png)"},
      {Ref("", "", "notes.txt"), "application/octet-stream (notes.txt)"},
      {Ref("audio/wav", ""), "audio/wav"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatMediaDescriptor(c.media), c.want);
}

TEST(DiscreteWaterFillTest, Selection) {
  using Flags = std::vector<std::vector<bool>>;
  const struct {
    std::string name;
    std::vector<std::vector<int64_t>> estimates;
    int64_t budget;
    Flags want;
  } cases[] = {
      {"whole items only", {{800, 800}}, 1000, {{true, false}}},
      {"zero estimates never", {{0, 300}}, 1000, {{false, true}}},
      {"leftover goes to the newest first", {{600}, {600}}, 1000, {{false}, {true}}},
      {"shares then leftover", {{100, 900}, {200}}, 1000, {{true, false}, {true}}},
      {"leftover the newest cannot use fills an older entry",
       {{250, 250}, {500}},
       700,
       {{true, true}, {false}}},
      {"leftover goes to the newest when it fits",
       {{250, 250}, {450}},
       700,
       {{true, false}, {true}}},
      {"no budget", {{1}}, 0, {{false}}},
      {"negative budget", {{1}}, -5, {{false}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AllocateDiscreteWaterFillBudget(c.estimates, c.budget), c.want) << c.name;
  }
}

}  // namespace
}  // namespace hov::noctra::utils
