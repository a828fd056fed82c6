#include "noctra/utils/stepfiles/targets.h"

#include <string_view>

#include "base/errors/wrap.h"
#include "google/protobuf/any.pb.h"
#include "google/protobuf/descriptor.h"
#include "google/protobuf/message.h"
#include "noctra/utils/paths/pathtext.h"
#include "noctra_pb/noctra.pb.h"
#include "pellix_coder/proto/trajectory.pb.h"

namespace hov::noctra::utils {

namespace pb = ::brm::noctra_pb;
namespace gpb = ::google::protobuf;

namespace {

// The payload as T when it is one; shares ownership with the unpacked message.
template <class T>
std::shared_ptr<const T> PayloadAs(const std::shared_ptr<gpb::Message>& msg) {
  if (msg == nullptr) return nullptr;
  const auto* typed = dynamic_cast<const T*>(msg.get());
  if (typed == nullptr) return nullptr;
  return std::shared_ptr<const T>(msg, typed);
}

bool IsUserStep(const Step& step) {
  const auto source = step.metadata().source();
  return source == pb::NOCTRA_STEP_SOURCE_USER_IMPLICIT ||
         source == pb::NOCTRA_STEP_SOURCE_USER_EXPLICIT;
}

const std::string& EmptyText() {
  static const std::string* const empty = new std::string();
  return *empty;
}

// The URI a command edits; empty for a target without one.
const std::string& CommandTargetUri(const pb::ActionSpecCommand& cmd) {
  switch (cmd.target_case()) {
    case pb::ActionSpecCommand::kFile:
      return cmd.file().absolute_uri();
    case pb::ActionSpecCommand::kLineRange:
      return cmd.line_range().absolute_uri();
    case pb::ActionSpecCommand::kCodeContext:
      return cmd.code_context().absolute_uri();
    case pb::ActionSpecCommand::kCciWithSubrange:
      return cmd.cci_with_subrange().cci().absolute_uri();
    default:
      return EmptyText();
  }
}

// The code action's target: the edit's URI when set, else the one its spec names.
std::string CodeActionTargetUri(const pb::NoctraStepCodeAction& ca) {
  if (ca.action_result().has_edit() && !ca.action_result().edit().absolute_uri().empty()) {
    return ca.action_result().edit().absolute_uri();
  }
  const auto& spec = ca.action_spec();
  if (spec.has_command()) return CommandTargetUri(spec.command());
  if (spec.has_create_file()) return spec.create_file().path().absolute_uri();
  return "";
}

}  // namespace

std::shared_ptr<gpb::Message> UnpackPayload(const Step* step) {
  if (step == nullptr || !step->has_generic() || !step->generic().result().has_payload()) {
    return nullptr;
  }
  const gpb::Any& any = step->generic().result().payload();
  std::string_view url = any.type_url();
  const size_t slash = url.rfind('/');
  if (slash == std::string_view::npos) return nullptr;
  const gpb::Descriptor* desc =
      gpb::DescriptorPool::generated_pool()->FindMessageTypeByName(std::string(url.substr(slash + 1)));
  if (desc == nullptr) return nullptr;
  const gpb::Message* prototype = gpb::MessageFactory::generated_factory()->GetPrototype(desc);
  if (prototype == nullptr) return nullptr;
  std::shared_ptr<gpb::Message> msg(prototype->New());
  if (!msg->ParseFromString(any.value())) return nullptr;
  return msg;
}

std::shared_ptr<ReadFile> ViewFileToReadFile(const pb::NoctraStepViewFile* view) {
  if (view == nullptr) return nullptr;
  auto rf = std::make_shared<ReadFile>();
  rf->set_path(URIToPath(view->absolute_path_uri()));
  rf->set_file_num_lines(view->num_lines());
  rf->set_file_num_bytes(view->num_bytes());
  rf->set_start_line(static_cast<int32_t>(view->start_line()));
  rf->set_end_line(static_cast<int32_t>(view->end_line()));
  return rf;
}

std::shared_ptr<const ReadFile> ExtractReadFile(const Step* step) {
  if (step == nullptr) return nullptr;
  if (step->has_view_file()) {
    const auto& view = step->view_file();
    auto rf = ViewFileToReadFile(&view);
    // The view counts lines from 0, ReadFile from 1; an all-zero view names no range.
    // Shifted as unsigned so a line number at the top of the range wraps instead of overflowing.
    if (view.num_lines() != 0 || view.start_line() != 0 || view.end_line() != 0) {
      rf->set_start_line(static_cast<int32_t>(view.start_line() + 1u));
      rf->set_end_line(static_cast<int32_t>(view.end_line() + 1u));
    }
    return rf;
  }
  return PayloadAs<ReadFile>(UnpackPayload(step));
}

std::shared_ptr<FileEdit> CodeActionToFileEdit(const pb::NoctraStepCodeAction* ca) {
  if (ca == nullptr) return nullptr;
  auto fe = std::make_shared<FileEdit>();
  const bool has_edit = ca->action_result().has_edit();
  if (has_edit && ca->action_result().edit().create_file()) {
    fe->set_kind(FileEdit::CREATE);
  } else if (ca->action_spec().has_create_file()) {
    fe->set_kind(FileEdit::OVERWRITE);
  } else {
    fe->set_kind(FileEdit::EDIT);
  }
  fe->set_path(URIToPath(CodeActionTargetUri(*ca)));
  if (has_edit && ca->action_result().edit().has_diff()) {
    *fe->mutable_diff() = ca->action_result().edit().diff();
  }
  if (ca->has_diff_stats()) *fe->mutable_diff_stats() = ca->diff_stats();
  if (ca->has_artifact_metadata()) *fe->mutable_artifact_metadata() = ca->artifact_metadata();
  fe->set_is_artifact_file(ca->is_artifact_file());
  fe->set_acknowledgement_type(ca->acknowledgement_type());
  return fe;
}

std::shared_ptr<const FileEdit> ExtractFileEdit(const Step* step) {
  if (step == nullptr) return nullptr;
  if (step->has_code_action()) return CodeActionToFileEdit(&step->code_action());
  auto msg = UnpackPayload(step);
  if (auto nested = PayloadAs<Step>(msg)) {
    if (nested->has_code_action()) return CodeActionToFileEdit(&nested->code_action());
    return nullptr;
  }
  return PayloadAs<FileEdit>(msg);
}

Result<std::string> GetTargetUriFromCodeStep(const StepView& view) {
  const Step& step = view.step();
  if (step.has_generic()) {
    if (auto fe = PayloadAs<FileEdit>(UnpackPayload(&step))) {
      if (fe->path().empty()) return New("file edit step has no path");
      return PathToURI(fe->path());
    }
  }
  if (view.GetType() != pb::NOCTRA_STEP_TYPE_CODE_ACTION) {
    return Errorf("unsupported step type: %v", pb::NoctraStepType_Name(view.GetType()));
  }
  const auto& ca = step.code_action();
  const auto& spec = ca.action_spec();
  switch (spec.spec_case()) {
    case pb::ActionSpec::SPEC_NOT_SET:
      if (IsUserStep(step) && ca.has_action_result()) {
        return ca.action_result().has_edit() ? ca.action_result().edit().absolute_uri() : "";
      }
      return New("action spec is nil");
    case pb::ActionSpec::kSed:
      return spec.sed().path().absolute_uri();
    case pb::ActionSpec::kDeleteFile:
      return spec.delete_file().path().absolute_uri();
    case pb::ActionSpec::kCreateFile:
      return spec.create_file().path().absolute_uri();
    case pb::ActionSpec::kCommand: {
      const auto& cmd = spec.command();
      switch (cmd.target_case()) {
        case pb::ActionSpecCommand::kFile:
        case pb::ActionSpecCommand::kLineRange:
        case pb::ActionSpecCommand::kCodeContext:
        case pb::ActionSpecCommand::kCciWithSubrange:
          return CommandTargetUri(cmd);
        default:
          return New("unsupported target type");
      }
    }
    default:
      return New("unsupported action spec");
  }
}

Result<std::string> GetTargetUriFromStep(const Step* step) {
  if (step == nullptr) return New("nil step");
  switch (step->type()) {
    case pb::NOCTRA_STEP_TYPE_CODE_ACTION: {
      // The view only reads the step; it never outlives this call.
      StepView view(StepPtr(StepPtr(), step));
      auto uri = GetTargetUriFromCodeStep(view);
      if (!uri.ok()) return errors::WithStack(uri.error());
      return uri;
    }
    case pb::NOCTRA_STEP_TYPE_VIEW_FILE:
      if (!step->view_file().absolute_path_uri().empty()) {
        return step->view_file().absolute_path_uri();
      }
      return New("view file step has no target URI");
    case pb::NOCTRA_STEP_TYPE_GENERIC:
      break;
    default:
      return Errorf("unsupported step type: %v", pb::NoctraStepType_Name(step->type()));
  }
  auto msg = UnpackPayload(step);
  if (auto rf = PayloadAs<ReadFile>(msg); rf != nullptr && !rf->path().empty()) {
    return PathToURI(rf->path());
  }
  if (auto fe = ExtractFileEdit(step); fe != nullptr && !fe->path().empty()) {
    return PathToURI(fe->path());
  }
  std::string tool;
  if (step->metadata().has_tool_call()) tool = step->metadata().tool_call().name();
  return Errorf("unsupported generic step tool: %v", tool);
}

}  // namespace hov::noctra::utils
