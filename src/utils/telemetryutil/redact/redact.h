// Redaction of what telemetry sends out of the process: conversation content leaves only where
// the user and the schema's data-policy annotations allow it.
//
// The functions work through reflection, on any message: callers pass their typed messages
// (pellix_coder.Trajectory, brm.noctra_pb.NoctraStepGeneratorMetadata, ...) and cast results
// back with std::static_pointer_cast, which is safe because a result is always the argument
// itself or a copy of the same type.
#pragma once

#include <memory>

namespace google::protobuf {
class Message;
}  // namespace google::protobuf

namespace hov::telemetryutil {

// How sensitive a step or model invocation is for telemetry ("sensitive" means above standard).
enum SensitivityLevel : int {
  SENSITIVITY_LEVEL_UNSPECIFIED = 0,
  SENSITIVITY_LEVEL_STANDARD = 1,
  SENSITIVITY_LEVEL_REDACTED = 2,
  SENSITIVITY_LEVEL_RESTRICTED = 3,
};

// The placeholder that replaces the text of a chat message prompt marked for redaction.
inline constexpr char kOptedOutPromptPlaceholder[] = "[REDACTED: telemetry opt-out]";

// Clears, in place, the fields that the schema's annotations mark as user content or as
// identifying (the level-2 privacy policy), keeping product-supplied items readable and list
// lengths intact. A null message is left alone.
void Redact(google::protobuf::Message* msg);

// A trajectory in which every sensitive step and model-invocation record has been through Redact
// and every marked chat message prompt reads as the placeholder. Null for null; the argument
// itself when nothing needs redaction; otherwise a redacted deep copy. Never modifies the input.
std::shared_ptr<const google::protobuf::Message> RedactOptedOutTrajectory(
    std::shared_ptr<const google::protobuf::Message> trajectory);

// Replaces the marked chat message prompts of one model-invocation record. The copying form
// returns the argument itself when no prompt is marked, else a redacted deep copy; the input is
// never modified.
std::shared_ptr<const google::protobuf::Message> RedactMarkedMessagePrompts(
    std::shared_ptr<const google::protobuf::Message> metadata);
// The in-place form: redacts the record's marked prompts where they are.
void RedactMarkedMessagePrompts(google::protobuf::Message* metadata);

// The sensitivity level of a step (its metadata's) or of a model-invocation record, read
// through reflection; 0 when the message has no such field.
int StepSensitivityLevel(const google::protobuf::Message& step);
int GeneratorSensitivityLevel(const google::protobuf::Message& metadata);

}  // namespace hov::telemetryutil
