// The rules behind RehydrateStep, shared by the files of this package and its tests.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "google/protobuf/any.pb.h"
#include "noctra_pb/noctra.pb.h"
#include "pellix_coder/proto/trajectory.pb.h"

namespace brm::noctra::core::tools {
class ReadFile;
}  // namespace brm::noctra::core::tools
namespace brm::trevoxa_common_pb {
class ChatToolCall;
}  // namespace brm::trevoxa_common_pb

namespace hov::rehydration::internal {

using StepRef = std::shared_ptr<::pellix_coder::Step>;

// Decodes `any` into `out` when it holds T. A decoding error is logged and gives false, as does
// another type (without a log).
bool UnpackPayloadInto(const google::protobuf::Any& any, google::protobuf::Message* out);
template <class T>
bool UnpackPayload(const google::protobuf::Any& any, T* out) {
  return any.Is<T>() && UnpackPayloadInto(any, out);
}

// The typed step a native tool payload stands for; null when no rule knows the payload's type.
StepRef RehydrateNativePayload(const ::pellix_coder::Step& step,
                               const brm::noctra_pb::NoctraStepGeneric& generic,
                               const google::protobuf::Any& payload);

// The typed step built from a failed or canceled built-in tool call's arguments; null for a tool
// without a rule or no call.
StepRef RehydrateToolCall(const ::pellix_coder::Step& step,
                          const brm::trevoxa_common_pb::ChatToolCall* call);

// A copy of the step with the new type and no payload member set.
StepRef RehydratedStep(const ::pellix_coder::Step& step, brm::noctra_pb::NoctraStepType type);

// "WaitMsBeforeAsync" of the generic arguments as milliseconds; 0 when missing or unreadable.
uint64_t DeclaredWaitMsBeforeAsync(const brm::noctra_pb::NoctraStepGeneric& generic);

// A file URI for a local or UNC path, Windows drive paths included; file URIs pass unchanged.
std::string PathToURI(std::string_view path);

// Whether the path names a skill definition ("SKILL.md", exact case).
bool IsSkillFile(std::string_view path);

// A numbered line of a file-read result without its number: (text, true), or (line, false) when the
// line has no number.
std::pair<std::string_view, bool> StripLineNumberPrefix(std::string_view line);

// The front matter block at the top of a file-read result ("---\n" ... "---\n", line numbers
// removed); empty when the result does not start at the top of the file with one.
std::string ExtractLeadingSkillFrontmatter(std::string_view text);

// The skill metadata of a SKILL.md read from its top; null when there is none.
std::unique_ptr<brm::noctra_pb::SkillMetadata> SkillMetadataFromReadFile(
    const brm::noctra::core::tools::ReadFile& payload, std::string_view text);

}  // namespace hov::rehydration::internal
