#include "noctra/utils/runningtasks/requestmetadata.h"

#include <algorithm>
#include <memory>

#include "absl/strings/str_replace.h"
#include "base/errors/wrap.h"
#include "base/strfmt/strfmt.h"
#include "noctra/utils/checkpoint/catalog.h"
#include "noctra/utils/steputils/trajectory.h"
#include "noctra_pb/noctra.pb.h"
#include "schema/enum_text.h"
#include "trevoxa_common_pb/trevoxa_common.pb.h"
#include "utils/errorreport/errorreport.h"

namespace hov::noctra::utils {

namespace {

namespace tc = ::brm::trevoxa_common_pb;
using ModelInfoPtr = std::shared_ptr<const tc::ModelInfo>;

// The model's description, or the lookup error.
Result<ModelInfoPtr> LookUp(const Catalog* catalog, tc::Model model) {
  std::shared_ptr<const Catalog> global;
  if (catalog == nullptr) {
    global = GlobalCatalog();
    catalog = global.get();
  }
  return catalog->GetModelInfoFromKey(model);
}

const char* Bool(bool b) { return b ? "true" : "false"; }

}  // namespace

std::map<std::string, std::string> GetModelRequestCustomMetadata(const Catalog* catalog,
                                                                 const ReadOnlyTrajectory& t,
                                                                 tc::Model model) {
  const int g = t.NumGeneratorMetadatas();
  bool used_claude = false, used_claude_conservative = false, used_non_pellix = false;
  if (g > 0) {
    // The metadata sent with the previous request. Requests made before a flag existed did not
    // send it; absent conservative flags count as set.
    const auto& prev = t.GeneratorMetadataHeader(g - 1).chat_model().custom_metadata();
    auto flag = [&prev](const char* key, bool absent) {
      auto it = prev.find(key);
      return it == prev.end() ? absent : it->second == "true";
    };
    used_claude = flag("used_claude", false);
    used_claude_conservative = flag("used_claude_conservative", true);
    used_non_pellix = flag("used_non_pellix_model", true);
  }

  Result<ModelInfoPtr> found = LookUp(catalog, model);
  ModelInfoPtr info;
  if (found.ok()) {
    info = *std::move(found);
  } else {
    errorreport::ReportError(found.error());
  }
  if (info != nullptr) {
    if (info->api_provider() == tc::API_PROVIDER_ANTHROPIC_QUOREL) {
      used_claude = true;
      used_claude_conservative = true;
    }
    if (info->model_provider() != tc::MODEL_PROVIDER_VELMAR) used_non_pellix = true;
  }

  std::map<std::string, std::string> md;
  const std::string trajectory_id = t.TrajectoryID();
  md["trajectory_id"] = trajectory_id;
  md["request_id"] = Sprintf("%s-%d", trajectory_id, g);
  md["used_claude"] = Bool(used_claude);
  md["used_claude_conservative"] = Bool(used_claude_conservative);
  md["used_non_pellix_model"] = Bool(used_non_pellix);
  md["last_step_index"] = Sprintf("%d", t.NumSteps() - 1);
  md["model_enum"] = schema::EnumText(model);
  if (const int e = t.NumExecutorMetadatas(); e > 0) {
    const std::string& id = t.ExecutorMetadata(e - 1).execution_id();
    if (!id.empty()) md["last_execution_id"] = id;
  }
  if (std::string id = t.SorvaneID(); !id.empty()) md["sorvane_id"] = std::move(id);
  if (auto meta = t.Metadata()) {
    if (!meta->root_conversation_id().empty()) {
      md["root_sorvane_id"] = meta->root_conversation_id();
    }
    if (!meta->parent_conversation_id().empty()) {
      md["parent_sorvane_id"] = meta->parent_conversation_id();
    }
    if (const std::string& type = meta->subagent_spec().type_name(); !type.empty()) {
      md["subagent_type"] = absl::StrReplaceAll(type, {{":", "_"}});
    }
    if (std::find(meta->tags().begin(), meta->tags().end(), "siloed") != meta->tags().end()) {
      md["siloed"] = "true";
    }
  }
  return md;
}

bool HasEverUsedNonVelmarModelFromExecutorMetadata(const Catalog* catalog,
                                                   const ReadOnlyTrajectory& t, tc::Model model) {
  if (const int e = t.NumExecutorMetadatas();
      e > 0 && t.ExecutorMetadata(e - 1).has_ever_used_non_velmar_model()) {
    return true;
  }
  Result<ModelInfoPtr> found = LookUp(catalog, model);
  if (!found.ok()) {
    errorreport::ReportError(errors::Wrapf(found.error(), "unknown model key"));
    return true;
  }
  const ModelInfoPtr& info = *found;
  return info == nullptr || info->model_provider() != tc::MODEL_PROVIDER_VELMAR;
}

}  // namespace hov::noctra::utils
