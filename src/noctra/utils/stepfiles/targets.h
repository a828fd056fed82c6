// Which file a step read or edited: the ReadFile and FileEdit records that native view-file and
// code-action steps and generic tool steps reduce to, and the URI of the file a step targets.
//
// Results may share objects with the steps they come from (a FileEdit unpacked from a generic
// payload, the diff block of a code action); treat them as read-only.
#pragma once

#include <memory>
#include <string>

#include "base/errors/errors.h"
#include "noctra/core/tools_pb/tools.pb.h"
#include "noctra/utils/steputils/trajectory.h"

namespace google::protobuf {
class Message;
}  // namespace google::protobuf
namespace brm::noctra_pb {
class NoctraStepViewFile;
class NoctraStepCodeAction;
}  // namespace brm::noctra_pb

namespace hov::noctra::utils {

using ReadFile = ::brm::noctra::core::tools::ReadFile;
using FileEdit = ::brm::noctra::core::tools::FileEdit;

// The message packed in a generic step's result payload, of its registered type; null for any
// other step, a type this process does not know, or bytes that do not parse.
std::shared_ptr<google::protobuf::Message> UnpackPayload(const Step* step);

// Null for null. Lines are copied unchanged; see ExtractReadFile for the 1-based shift.
std::shared_ptr<ReadFile> ViewFileToReadFile(const brm::noctra_pb::NoctraStepViewFile* view);

// From a view-file step (lines made 1-based) or a generic step packing a ReadFile; null when
// the step is neither.
std::shared_ptr<const ReadFile> ExtractReadFile(const Step* step);

// Null for null.
std::shared_ptr<FileEdit> CodeActionToFileEdit(const brm::noctra_pb::NoctraStepCodeAction* ca);

// From a code-action step, or a generic step packing a FileEdit or a nested code-action Step;
// null otherwise.
std::shared_ptr<const FileEdit> ExtractFileEdit(const Step* step);

// The target URI of a code-action view or of a generic view packing a FileEdit.
Result<std::string> GetTargetUriFromCodeStep(const StepView& view);
// The target URI of a code-action, view-file or generic file step.
Result<std::string> GetTargetUriFromStep(const Step* step);

}  // namespace hov::noctra::utils
