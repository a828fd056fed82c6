#include "noctra/rehydration/rehydration.h"

#include <utility>

#include "base/log/log.h"
#include "noctra/rehydration/internal.h"
#include "noctra_pb/noctra.pb.h"
#include "pellix_coder/proto/trajectory.pb.h"

namespace hov::rehydration {

namespace pb = ::brm::noctra_pb;
using ::pellix_coder::Step;

namespace internal {

bool UnpackPayloadInto(const google::protobuf::Any& any, google::protobuf::Message* out) {
  if (out->ParseFromString(any.value())) return true;
  std::string_view name = any.type_url();
  name.remove_prefix(name.rfind('/') + 1);
  log::Errorf("failed to unmarshal native payload %q: %v", name,
              New("cannot parse invalid wire-format data"));
  return false;
}

}  // namespace internal

namespace {

// The packed typed step of a generic result, current form first.
const google::protobuf::Any* OriginalStepAny(const pb::GenericStepResult& result) {
  if (result.has_payload() && result.payload().Is<Step>()) return &result.payload();
  auto it = result.data().find(std::string(kOriginalStepKey));
  if (it != result.data().end() && it->second.Is<Step>()) return &it->second;
  return nullptr;
}

}  // namespace

std::shared_ptr<Step> PackedOriginalStep(const Step& step) {
  if (step.type() != pb::NOCTRA_STEP_TYPE_GENERIC) return nullptr;
  const google::protobuf::Any* packed = OriginalStepAny(step.generic().result());
  if (packed == nullptr) return nullptr;
  auto out = std::make_shared<Step>();
  if (!out->ParseFromString(packed->value())) {
    log::Errorf("failed to unmarshal original noctra step: %v",
                New("cannot parse invalid wire-format data"));
    return nullptr;
  }
  return out;
}

std::shared_ptr<const Step> RehydrateStep(std::shared_ptr<const Step> step) {
  if (step == nullptr || step->type() != pb::NOCTRA_STEP_TYPE_GENERIC || !step->has_generic()) {
    return step;
  }
  if (std::shared_ptr<Step> packed = PackedOriginalStep(*step)) {
    if (!packed->has_task_details() && step->has_task_details()) {
      *packed->mutable_task_details() = step->task_details();
    }
    packed->set_status(step->status());
    if (auto level = step->metadata().sensitivity_level(); level != 0) {
      auto* md = packed->mutable_metadata();
      if (md->sensitivity_level() == 0) md->set_sensitivity_level(level);
    }
    return packed;
  }
  const pb::NoctraStepGeneric& generic = step->generic();
  if (generic.result().has_payload()) {
    if (auto typed = internal::RehydrateNativePayload(*step, generic, generic.result().payload())) {
      return typed;
    }
    return step;
  }
  const pb::NoctraStepMetadata& md = step->metadata();
  if (md.tool_source() != pb::NOCTRA_COMPONENT_SOURCE_BUILTIN) return step;
  if (step->status() != pb::NOCTRA_STEP_STATUS_CANCELED &&
      step->status() != pb::NOCTRA_STEP_STATUS_ERROR) {
    return step;
  }
  const auto* call = md.has_modified_tool_call() ? &md.modified_tool_call()
                     : md.has_tool_call()        ? &md.tool_call()
                                                 : nullptr;
  if (auto typed = internal::RehydrateToolCall(*step, call)) return typed;
  return step;
}

Error SetOriginalStep(pb::GenericStepResult* result, const Step* step) {
  if (result == nullptr || step == nullptr || step->type() == pb::NOCTRA_STEP_TYPE_GENERIC) {
    return {};
  }
  google::protobuf::Any packed;
  if (!packed.PackFrom(*step)) return New("failed to pack original noctra step");
  *result->mutable_payload() = std::move(packed);
  result->mutable_data()->erase(std::string(kOriginalStepKey));
  return {};
}

Step* MigrateLegacyPayload(Step* step) {
  if (step == nullptr || !step->has_generic() || !step->generic().has_result()) return step;
  auto* result = step->mutable_generic()->mutable_result();
  auto* data = result->mutable_data();
  auto it = data->find(std::string(kOriginalStepKey));
  if (it == data->end()) return step;
  result->mutable_payload()->Swap(&it->second);
  data->erase(it);
  return step;
}

}  // namespace hov::rehydration
