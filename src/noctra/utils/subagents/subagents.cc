#include "noctra/utils/subagents/subagents.h"

#include <cstdint>
#include <deque>
#include <set>
#include <string>
#include <utility>

#include "absl/container/flat_hash_map.h"
#include "absl/container/flat_hash_set.h"
#include "base/json/parse.h"
#include "fs/local/local.h"
#include "fs/path.h"
#include "noctra/artifacts/paths.h"
#include "noctra/core/tools_pb/tools.pb.h"
#include "noctra/rehydration/rehydration.h"
#include "noctra/shared/agenttool.h"
#include "noctra/utils/steputils/queries.h"
#include "noctra_pb/noctra.pb.h"
#include "pellix_coder/proto/trajectory.pb.h"
#include "utils/errorreport/errorreport.h"

namespace hov::noctra::utils {

namespace pb = ::brm::noctra_pb;

GetSubagentsOption WithIncludeKilled() { return WithIncludeKilled(true); }
GetSubagentsOption WithIncludeKilled(bool include) {
  return [include](GetSubagentsOptions& o) { o.include_killed = include; };
}
GetSubagentsOption WithEndIndex(int end_index) {
  return [end_index](GetSubagentsOptions& o) { o.end_index = end_index; };
}
GetSubagentsOption WithSubagentHub(std::shared_ptr<SubagentHub> hub, fs::FileSystemPtr fs) {
  return [hub = std::move(hub), fs = std::move(fs)](GetSubagentsOptions& o) {
    o.subagent_hub = hub;
    o.file_system = fs;
  };
}

namespace {

GetSubagentsOptions Apply(const GetSubagentsOptionList& opts) {
  GetSubagentsOptions o;
  for (const auto& opt : opts) {
    if (opt) opt(o);
  }
  return o;
}

const pb::NoctraStepMetadata* MetadataOf(const StepHeader& h) { return h.metadata.get(); }

// The conversation a step was copied from, when it names one.
std::string_view SourceConversation(const pb::NoctraStepMetadata* md) {
  if (md == nullptr) return {};
  return md->source_trajectory_step_info().sorvane_id();
}

// The killed conversation ids stored in a manage-subagents result's metadata map. A value that
// does not decode gives an error, and then the caller takes none.
Result<std::vector<std::string>> KilledIDsFromResultMetadata(
    const google::protobuf::Map<std::string, std::string>& m) {
  std::vector<std::string> killed;
  if (auto it = m.find("killed_conversation_ids"); it != m.end() && !it->second.empty()) {
    Result<json::Value> j = json::Parse(it->second);
    bool ok = j.ok() && (j->is_array() || j->is_null());
    if (ok && j->is_array()) {
      for (const auto& v : *j) {
        if (!v.is_string()) {
          ok = false;
          break;
        }
        killed.push_back(v.get<std::string>());
      }
    }
    if (!ok) {
      return Errorf("unmarshal killed conversation IDs: %w",
                    New("value is not a JSON list of strings"));
    }
  }
  if (auto it = m.find("subagent_step_indices"); it != m.end() && !it->second.empty()) {
    Result<json::Value> j = json::Parse(it->second);
    bool ok = j.ok() && (j->is_object() || j->is_null());
    if (ok && j->is_object()) {
      for (const auto& [k, v] : j->items()) {
        if (!v.is_number_integer() || v.get<int64_t>() < INT32_MIN ||
            v.get<int64_t>() > INT32_MAX) {
          ok = false;
          break;
        }
      }
    }
    if (!ok) {
      return Errorf("unmarshal subagent step indices: %w",
                    New("value is not a JSON object of 32-bit integers"));
    }
  }
  return killed;
}

// The conversation ids that a done kill step killed.
std::vector<std::string> KilledConversationIDs(const Context& ctx, const Step& step) {
  if (!step.has_generic()) return {};
  const auto& generic = step.generic();
  const auto& payload = generic.result().payload();
  if (payload.Is<brm::noctra::core::tools::ManageSubagents>()) {
    brm::noctra::core::tools::ManageSubagents ms;
    if (!payload.UnpackTo(&ms)) {
      errorreport::ReportErrorContext(ctx,
                                      Errorf("unmarshal manage_subagents payload: %w",
                                             New("payload does not decode as ManageSubagents")));
      return {};
    }
    if (ms.action() != "kill" && ms.action() != "kill_all") return {};
    return {ms.conversation_ids().begin(), ms.conversation_ids().end()};
  }
  auto action = generic.args().find("Action");
  if (action == generic.args().end() ||
      (action->second != "kill" && action->second != "kill_all")) {
    return {};
  }
  auto ids = KilledIDsFromResultMetadata(generic.result().metadata());
  if (!ids.ok()) return {};
  return std::move(ids).value();
}

bool SpawnsSubagents(const StepHeader& h) {
  if (h.type == pb::NOCTRA_STEP_TYPE_INVOKE_SUBAGENT) return true;
  const auto* md = MetadataOf(h);
  if (md == nullptr) return false;
  const auto& call = md->tool_call();
  return call.name() == "invoke_subagent" ||
         shared::IsAgentToolAction(call.name(), call.arguments_json(), "spawn");
}

bool KillsSubagents(const StepHeader& h) {
  if (h.status != pb::NOCTRA_STEP_STATUS_DONE) return false;
  const auto* md = MetadataOf(h);
  if (md == nullptr) return false;
  const auto& call = md->tool_call();
  return call.name() == "manage_subagents" ||
         shared::IsAgentToolAction(call.name(), call.arguments_json(), "kill");
}

// The subagents the trajectory itself records before the end index: the snapshots of its latest
// done checkpoint, the spawns after it, and the kills that mark them.
SubagentSnapshots LegacyScan(const Context& ctx, const ReadOnlyTrajectory& t, int end,
                             bool include_killed) {
  end = std::min(end, t.NumSteps());
  if (end <= 0) return {};
  const std::string self = t.SorvaneID();
  SubagentSnapshots list;
  absl::flat_hash_map<std::string, size_t> pos;

  auto ckpt = GetPreviousStepOfTypeAndStatus(t, pb::NOCTRA_STEP_TYPE_CHECKPOINT,
                                             pb::NOCTRA_STEP_STATUS_DONE, end);
  if (ckpt.value != nullptr) {
    std::string_view source =
        SourceConversation(ckpt.value->has_metadata() ? &ckpt.value->metadata() : nullptr);
    if (source.empty() || source == self) {
      for (const auto& snap : ckpt.value->checkpoint().subagent_snapshots()) {
        pos[snap.result().conversation_id()] = list.size();
        list.push_back(snap);
      }
    }
  }

  for (int j = ckpt.index + 1; j < end; ++j) {
    StepHeaderPtr h = t.StepHeader(j);
    if (h == nullptr) continue;
    std::string_view source = SourceConversation(MetadataOf(*h));
    if (!source.empty() && source != self) continue;

    if (!SpawnsSubagents(*h)) {
      if (!KillsSubagents(*h)) continue;
      StepPtr step = t.Step(j);
      if (step == nullptr) continue;
      for (const auto& id : KilledConversationIDs(ctx, *step)) {
        if (auto it = pos.find(id); it != pos.end()) list[it->second].set_killed(true);
      }
      continue;
    }

    StepPtr step = t.Step(j);
    if (step == nullptr) continue;
    step = rehydration::RehydrateStep(std::move(step));
    const auto& invoke = step->invoke_subagent();
    if (invoke.results_size() == 0) continue;
    if (invoke.subagents_size() < invoke.results_size()) {
      errorreport::ReportErrorContext(ctx,
                                      New("unexpected mismatch in subagent specs and results"));
      continue;
    }
    for (int k = 0; k < invoke.results_size(); ++k) {
      pb::SubagentSnapshot snap;
      *snap.mutable_spec() = invoke.subagents(k);
      *snap.mutable_result() = invoke.results(k);
      snap.set_spawn_step_index(j);
      pos[snap.result().conversation_id()] = list.size();
      list.push_back(std::move(snap));
    }
  }

  if (include_killed) return list;
  SubagentSnapshots alive;
  alive.reserve(list.size());
  for (auto& s : list) {
    if (!s.killed()) alive.push_back(std::move(s));
  }
  return alive;
}

// The URI of a conversation's transcript. The artifacts tree refuses an id that is not one path
// component, so a hub record cannot point the link outside the conversation's directory.
Result<std::string> TranscriptURI(const fs::FileSystemPtr& fsys,
                                  std::string_view conversation_id) {
  HOV_ASSIGN_OR_RETURN(fs::Path path, artifacts::GetTranscriptPath(fsys, conversation_id));
  return path.UriString();
}

std::shared_ptr<const pb::NoctraTrajectoryMetadata> MetadataOf(const ReadOnlyTrajectory* t) {
  return t == nullptr ? nullptr : t->Metadata();
}

}  // namespace

Result<SubagentSnapshots> GetDirectSubagentsFromHub(const Context& ctx,
                                                    std::string_view parent_conversation_id,
                                                    GetSubagentsOptionList opts) {
  GetSubagentsOptions o = Apply(opts);
  if (o.subagent_hub == nullptr) return New("subagent hub is required");
  SubagentListOptions list_opts;
  list_opts.include_killed = o.include_killed;
  if (o.end_index.has_value()) {
    if (*o.end_index < 1) return SubagentSnapshots{};
    list_opts.end_index = *o.end_index - 1;
  }
  auto records = o.subagent_hub->List(ctx, parent_conversation_id, list_opts);
  if (!records.ok()) return Errorf("list subagents from hub: %w", records.error());

  fs::FileSystemPtr fsys = o.file_system != nullptr ? o.file_system : fs::local::NewFS();
  SubagentSnapshots out;
  out.reserve(records->size());
  for (const auto& rec : *records) {
    pb::SubagentSnapshot snap;
    snap.mutable_spec()->set_type_name(rec.subagent_descriptor().type_name());
    snap.mutable_spec()->set_role(rec.subagent_descriptor().role());
    auto* result = snap.mutable_result();
    result->set_conversation_id(rec.conversation_id());
    result->mutable_workspace_uris()->CopyFrom(rec.workspace_uris());
    if (!rec.conversation_id().empty()) {
      auto uri = TranscriptURI(fsys, rec.conversation_id());
      if (uri.ok()) {
        result->set_log_absolute_uri(std::move(uri).value());
      } else {
        errorreport::ReportErrorContext(
            ctx, Errorf("resolve transcript path for subagent: %w", uri.error()));
      }
    }
    snap.set_killed(rec.state() == pb::SUBAGENT_STATE_KILLED);
    out.push_back(std::move(snap));
  }
  return out;
}

SubagentSnapshots GetDirectSubagents(const Context& ctx, const ReadOnlyTrajectory& t,
                                     GetSubagentsOptionList opts) {
  GetSubagentsOptions o = Apply(opts);
  const int end = o.end_index.value_or(t.NumSteps());
  if (o.subagent_hub == nullptr) return LegacyScan(ctx, t, end, o.include_killed);
  opts.push_back(WithEndIndex(end));
  auto snaps = GetDirectSubagentsFromHub(ctx, t.SorvaneID(), std::move(opts));
  if (!snaps.ok()) {
    errorreport::ReportErrorContext(ctx, snaps.error());
    return {};
  }
  return std::move(snaps).value();
}

Error BackfillSubagentHub(const Context& ctx, SubagentHub& hub, const ReadOnlyTrajectory& t) {
  const std::string parent = t.SorvaneID();
  auto existing = hub.List(ctx, parent, SubagentListOptions{.include_killed = true});
  if (!existing.ok()) return Errorf("list subagents for backfill: %w", existing.error());
  if (!existing->empty()) return nullptr;

  std::vector<Error> failures;
  for (const auto& snap : LegacyScan(ctx, t, t.NumSteps(), /*include_killed=*/true)) {
    const std::string& id = snap.result().conversation_id();
    if (id.empty()) continue;
    pb::SubagentMetadata rec;
    rec.set_conversation_id(id);
    rec.set_spawn_step_index(snap.spawn_step_index());
    rec.set_state(snap.killed() ? pb::SUBAGENT_STATE_KILLED : pb::SUBAGENT_STATE_ALIVE);
    rec.mutable_subagent_descriptor()->set_type_name(snap.spec().type_name());
    rec.mutable_subagent_descriptor()->set_role(snap.spec().role());
    rec.mutable_workspace_uris()->CopyFrom(snap.result().workspace_uris());
    if (Error err = hub.Add(ctx, parent, rec)) {
      failures.push_back(Errorf("backfill subagent %s: %w", id, err));
    }
  }
  return Join(failures);
}

SubagentSnapshots GetDescendantSubagents(const Context& ctx, std::string_view conversation_id,
                                         TrajectoryGetter* getter, GetSubagentsOptionList opts) {
  GetSubagentsOptions o = Apply(opts);
  SubagentSnapshots out;
  if (getter == nullptr) return out;
  std::deque<std::string> queue{std::string(conversation_id)};
  // Records that point back up the tree would otherwise make the walk endless.
  absl::flat_hash_set<std::string> queued{std::string(conversation_id)};
  bool root_seen = false;
  while (!queue.empty()) {
    std::string id = std::move(queue.front());
    queue.pop_front();
    GetTrajectoryResult got = getter->GetTrajectory(ctx, id);
    if (!got.found || got.trajectory == nullptr) continue;
    int end = got.trajectory->NumSteps();
    if (!root_seen) {
      root_seen = true;
      end = o.end_index.value_or(end);
    }
    for (auto& snap : GetDirectSubagents(ctx, *got.trajectory,
                                         {WithEndIndex(end), WithIncludeKilled(o.include_killed),
                                          WithSubagentHub(o.subagent_hub, o.file_system)})) {
      const std::string& child = snap.result().conversation_id();
      if (!child.empty() && queued.insert(child).second) queue.push_back(child);
      out.push_back(std::move(snap));
    }
  }
  return out;
}

std::vector<std::string> GetAllDescendantWorkspaceURIs(const Context& ctx,
                                                       std::string_view conversation_id,
                                                       TrajectoryGetter* getter,
                                                       GetSubagentsOptionList opts) {
  if (getter == nullptr) return {};
  GetTrajectoryResult root = getter->GetTrajectory(ctx, conversation_id);
  if (!root.found || root.trajectory == nullptr) return {};
  std::set<std::string> uris;
  if (auto md = root.trajectory->Metadata()) {
    uris.insert(md->workspace_uris().begin(), md->workspace_uris().end());
  }
  opts.push_back(WithIncludeKilled(true));
  for (const auto& snap : GetDescendantSubagents(ctx, conversation_id, getter, std::move(opts))) {
    uris.insert(snap.result().workspace_uris().begin(), snap.result().workspace_uris().end());
  }
  return {uris.begin(), uris.end()};
}

std::string GetAgentDisplayNameRelativeTo(std::string_view conversation_id,
                                          const pb::NoctraTrajectoryMetadata* agent,
                                          const pb::NoctraTrajectoryMetadata* viewer) {
  if (!conversation_id.empty() && viewer != nullptr &&
      conversation_id == viewer->parent_conversation_id()) {
    return "Parent Agent";
  }
  if (agent != nullptr && agent->has_subagent_spec()) {
    return agent->subagent_spec().role() + " (" + agent->subagent_spec().type_name() + ")";
  }
  if (!conversation_id.empty() && viewer != nullptr &&
      conversation_id == viewer->root_conversation_id()) {
    return "Root Agent";
  }
  return "External Agent";
}

bool IsSubagentTrajectory(const ReadOnlyTrajectory* t) {
  auto md = MetadataOf(t);
  return md != nullptr && (md->has_subagent_spec() || !md->parent_conversation_id().empty());
}

bool IsHiddenFromConversationList(const ReadOnlyTrajectory* t) {
  auto md = MetadataOf(t);
  return md != nullptr && md->source_metadata().hide_from_conversation_list();
}

std::string GetAgentName(const ReadOnlyTrajectory* t) {
  auto md = MetadataOf(t);
  if (md == nullptr) return "";
  if (md->has_subagent_spec()) return md->subagent_spec().type_name();
  return md->agent_script().name();
}

bool IsBattleModeFork(const ReadOnlyTrajectory* t) {
  auto md = MetadataOf(t);
  return md != nullptr && md->is_battle_mode_fork();
}

std::string SourceConversationID(const ReadOnlyTrajectory* t) {
  if (!IsBattleModeFork(t)) return "";
  const std::string self = t->SorvaneID();
  for (int i = t->NumParentReferences() - 1; i >= 0; --i) {
    const auto& ref = t->ParentReference(i);
    if (ref.conversation_id() != self) return ref.conversation_id();
  }
  return "";
}

}  // namespace hov::noctra::utils
