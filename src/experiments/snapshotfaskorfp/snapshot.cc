#include "experiments/snapshotfaskorfp/snapshot.h"


#include "absl/strings/ascii.h"
#include "absl/strings/match.h"
#include "base/json/json.h"
#include "base/json/parse.h"
#include "base/log/log.h"
#include "experiments/faskor.h"
#include "base/strconv/strconv.h"
#include "nlohmann/json.hpp"
#include "schema/enum_text.h"
#include "trevoxa_common_pb/trevoxa_common.pb.h"
#include "v1internal_pb/skyloom.pb.h"

namespace hov::snapshotfaskorfp {

namespace v1internal = ::velmar::internal::skyloom::v1internal;

namespace {

constexpr std::string_view kJsonSpace = " \t\n\r";

std::string_view TrimJsonSpace(std::string_view s) {
  size_t b = s.find_first_not_of(kJsonSpace);
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(kJsonSpace);
  return s.substr(b, e - b + 1);
}

Result<nlohmann::json> ParseJson(std::string_view text) {
  Result<nlohmann::json> v = json::Parse<nlohmann::json>(text);
  if (!v.ok()) return Errorf("invalid JSON: %w", v.error());
  return v;
}

// Record fields match their JSON keys ignoring case; other keys are ignored.
const nlohmann::json* Member(const nlohmann::json& obj, std::string_view key) {
  const nlohmann::json* found = nullptr;
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    if (it.key() == key) return &it.value();
    if (found == nullptr &&
        absl::EqualsIgnoreCase(it.key(), absl::string_view(key.data(), key.size()))) {
      found = &it.value();
    }
  }
  return found;
}

Result<FlagMap> ReadFlagMap(const nlohmann::json& v, std::string_view where) {
  FlagMap out;
  if (v.is_null()) return out;
  if (!v.is_object()) return Errorf("%s: expected an object of flags", where);
  for (auto it = v.begin(); it != v.end(); ++it) {
    auto fv = ParseFlagValue(it.value().dump());
    if (!fv.ok()) return Errorf("%s: flag %q: %w", where, it.key(), fv.error());
    out[it.key()] = std::move(*fv);
  }
  return out;
}

Result<LayerMap> ReadLayers(const nlohmann::json& root, std::string_view key) {
  LayerMap out;
  const nlohmann::json* v = Member(root, key);
  if (v == nullptr || v->is_null()) return out;
  if (!v->is_object()) return Errorf("%s: expected an object of layers", key);
  for (auto it = v->begin(); it != v->end(); ++it) {
    HOV_ASSIGN_OR_RETURN(out[it.key()], ReadFlagMap(it.value(), key));
  }
  return out;
}

void AppendFlagMap(std::string& out, const FlagMap& m, Error& err) {
  out += '{';
  bool first = true;
  for (const auto& [name, v] : m) {
    if (!first) out += ',';
    first = false;
    json::AppendQuoted(out, name);
    out += ':';
    auto text = FormatFlagValue(v);
    if (!text.ok()) {
      if (!err) err = text.error();
      return;
    }
    out += *text;
  }
  out += '}';
}

void AppendLayers(std::string& out, std::string_view key, const LayerMap& layers, Error& err) {
  if (layers.empty()) return;
  out += ',';
  json::AppendQuoted(out, key);
  out += ":{";
  bool first = true;
  for (const auto& [name, m] : layers) {
    if (!first) out += ',';
    first = false;
    json::AppendQuoted(out, name);
    out += ':';
    AppendFlagMap(out, m, err);
  }
  out += '}';
}

void ApplyLayer(FlagMap& merged, const LayerMap& layers, const std::string& name) {
  auto it = layers.find(name);
  if (it == layers.end()) return;
  for (const auto& [flag, v] : it->second) {
    if (v.kind == FlagKind::kNone) {
      merged.erase(flag);
    } else {
      merged[flag] = v;
    }
  }
}

// The two cohorts, decoded once per process from the built-in document.
const std::map<std::string, CohortSnapshot>& CohortTable() {
  static const auto* table = [] {
    auto* t = new std::map<std::string, CohortSnapshot>();
    std::string_view doc = BuiltinSnapshot();
    for (const char* name : {"vostra", "hovermantle"}) {
      if (doc.empty()) continue;
      auto s = ParseCohortSnapshot(doc);
      if (!s.ok()) {
        log::Fatalf("snapshotfaskorfp: failed to unmarshal %s snapshot: %v", name, s.error());
      }
      (*t)[name] = std::move(*s);
    }
    return t;
  }();
  return *table;
}

}  // namespace

Properties::Normalized Properties::normalized() const {
  Normalized n;
  n.client = absl::EqualsIgnoreCase(absl::StripAsciiWhitespace(client_type), "vostra")
                 ? "vostra"
                 : "hovermantle";
  n.subclient = absl::AsciiStrToUpper(absl::StripAsciiWhitespace(subclient_type));
  if (n.subclient.empty()) n.subclient = "HUB";
  std::string os = absl::AsciiStrToLower(absl::StripAsciiWhitespace(OSType));
  if (os == "macos" || os == "darwin") {
    n.system = "macos";
  } else if (os == "windows") {
    n.system = "windows";
  } else {
    n.system = "linux";
  }
  return n;
}

Result<FlagValue> ParseFlagValue(std::string_view json_text) {
  std::string_view t = TrimJsonSpace(json_text);
  FlagValue v;
  if (t == "null") return v;
  if (t == "true" || t == "false") {
    v.kind = FlagKind::kBool;
    v.bool_val = t == "true";
    return v;
  }
  if (!t.empty() && t.front() == '"') {
    HOV_ASSIGN_OR_RETURN(nlohmann::json s, ParseJson(t));
    if (!s.is_string()) return Errorf("invalid flag string %s", t);
    v.kind = FlagKind::kString;
    v.str_val = s.get<std::string>();
    return v;
  }
  if (!t.empty() && t.front() == '{') {
    HOV_ASSIGN_OR_RETURN(nlohmann::json obj, ParseJson(t));
    if (!obj.is_object()) return Errorf("invalid flag object %s", t);
    v.kind = FlagKind::kDouble;
    if (const nlohmann::json* d = Member(obj, "double"); d != nullptr && !d->is_null()) {
      if (!d->is_number()) return Errorf("flag object %s: \"double\" is not a number", t);
      v.double_val = d->get<double>();
    }
    return v;
  }
  HOV_ASSIGN_OR_RETURN(v.int_val, strconv::ParseInt(t, 10, 64));
  v.kind = FlagKind::kInt;
  return v;
}

Result<std::string> FormatFlagValue(const FlagValue& v) {
  switch (v.kind) {
    case FlagKind::kNone:
      return std::string("null");
    case FlagKind::kBool:
      return std::string(v.bool_val ? "true" : "false");
    case FlagKind::kInt:
      return std::to_string(v.int_val);
    case FlagKind::kDouble: {
      std::string out = "{\"double\":";
      json::AppendFloat(out, v.double_val);
      out += '}';
      return out;
    }
    case FlagKind::kString:
      return json::Quote(v.str_val);
  }
  return Errorf("unknown flagKind %d", static_cast<int>(v.kind));
}

Result<CohortSnapshot> ParseCohortSnapshot(std::string_view json_text) {
  HOV_ASSIGN_OR_RETURN(nlohmann::json root, ParseJson(json_text));
  CohortSnapshot s;
  if (root.is_null()) return s;
  if (!root.is_object()) return New("snapshot: expected an object");
  if (const nlohmann::json* base = Member(root, "base")) {
    HOV_ASSIGN_OR_RETURN(s.Base, ReadFlagMap(*base, "base"));
  }
  HOV_ASSIGN_OR_RETURN(s.Subclients, ReadLayers(root, "subclients"));
  HOV_ASSIGN_OR_RETURN(s.OS, ReadLayers(root, "os"));
  HOV_ASSIGN_OR_RETURN(s.Overrides, ReadLayers(root, "overrides"));
  HOV_ASSIGN_OR_RETURN(s.model_profiles, ReadLayers(root, "model_profiles"));
  if (const nlohmann::json* models = Member(root, "models"); models && !models->is_null()) {
    if (!models->is_object()) return New("models: expected an object of profile names");
    for (auto it = models->begin(); it != models->end(); ++it) {
      if (!it.value().is_string()) return Errorf("models: %q: expected a profile name", it.key());
      s.Models[it.key()] = it.value().get<std::string>();
    }
  }
  return s;
}

Result<std::string> FormatCohortSnapshot(const CohortSnapshot& s) {
  Error err;
  std::string out = "{\"base\":";
  AppendFlagMap(out, s.Base, err);
  AppendLayers(out, "subclients", s.Subclients, err);
  AppendLayers(out, "os", s.OS, err);
  AppendLayers(out, "overrides", s.Overrides, err);
  AppendLayers(out, "model_profiles", s.model_profiles, err);
  if (!s.Models.empty()) {
    out += ",\"models\":{";
    bool first = true;
    for (const auto& [model, profile] : s.Models) {
      if (!first) out += ',';
      first = false;
      json::AppendQuoted(out, model);
      out += ':';
      json::AppendQuoted(out, profile);
    }
    out += '}';
  }
  out += '}';
  if (err) return err;
  return out;
}

void ResponseForCohort(const CohortSnapshot& cohort, const Properties::Normalized& props,
                       Model model, v1internal::ListExperimentsResponse* out) {
  FlagMap merged = cohort.Base;
  const bool hub = props.subclient == "HUB";
  const bool linux_system = props.system == "linux";
  if (!hub) ApplyLayer(merged, cohort.Subclients, props.subclient);
  if (!linux_system) ApplyLayer(merged, cohort.OS, props.system);
  if (!hub && !linux_system) {
    ApplyLayer(merged, cohort.Overrides, props.subclient + "," + props.system);
  }
  if (model != ::brm::trevoxa_common_pb::MODEL_UNSPECIFIED) {
    if (auto it = cohort.Models.find(schema::EnumText(model)); it != cohort.Models.end()) {
      ApplyLayer(merged, cohort.model_profiles, it->second);
    }
  }
  // flagMapToProto: name order; removed (null) entries never reach the response.
  out->Clear();
  for (const auto& [name, v] : merged) {
    if (v.kind == FlagKind::kNone) continue;
    auto* f = out->add_flags();
    f->set_name(name);
    switch (v.kind) {
      case FlagKind::kBool:
        f->set_bool_value(v.bool_val);
        break;
      case FlagKind::kInt:
        f->set_int_value(v.int_val);
        break;
      case FlagKind::kDouble:
        f->set_float_value(v.double_val);
        break;
      case FlagKind::kString:
        f->set_string_value(v.str_val);
        break;
      case FlagKind::kNone:
        break;
    }
  }
}

void ResponseForModel(const Properties& props, Model model,
                      v1internal::ListExperimentsResponse* out) {
  const auto& table = CohortTable();
  Properties::Normalized n = props.normalized();
  auto it = table.find(n.client);
  if (it == table.end()) {
    out->Clear();
    return;
  }
  ResponseForCohort(it->second, n, model, out);
}

std::shared_ptr<FeatureProvider> FactoryFunc::NewProvider(const Context&, Model model) {
  {
    absl::ReaderMutexLock l(&mu_);
    if (auto it = providers_.find(model); it != providers_.end()) return it->second;
  }
  // Built outside the lock; when two tasks race, the first one stored wins.
  v1internal::ListExperimentsResponse resp;
  ResponseForModel(props_, model, &resp);
  std::shared_ptr<FeatureProvider> p = experiments::NewFaskorAdapterFromResponse(&resp);
  absl::MutexLock l(&mu_);
  auto [it, inserted] = providers_.try_emplace(model, std::move(p));
  return it->second;
}

std::shared_ptr<FeatureProviderFactory> NewFactory(Properties props) {
  return std::make_shared<FactoryFunc>(std::move(props));
}

}  // namespace hov::snapshotfaskorfp
