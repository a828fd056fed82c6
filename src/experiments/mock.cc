#include "experiments/mock.h"

#include "base/strfmt/strfmt.h"
#include "base/strconv/strconv.h"
#include "google/protobuf/descriptor.h"
#include "google/protobuf/message.h"
#include "schema/codec.h"

namespace hov::experiments {

namespace {
// Debian's abseil has its own string_view, which the maps' heterogeneous lookup takes.
template <class M>
auto Find(const M& m, std::string_view name) {
  return m.find(absl::string_view(name.data(), name.size()));
}
}  // namespace

std::shared_ptr<MockFeatureProvider> NewMockFeatureProvider() {
  return std::make_shared<MockFeatureProvider>();
}

void MockFeatureProvider::SetIsEnabled(std::string_view name, bool value) {
  absl::MutexLock l(&mu_);
  enabled_flags_[std::string(name)] = value;
}

void MockFeatureProvider::SetString(std::string_view name, std::string value) {
  absl::MutexLock l(&mu_);
  string_flags_[std::string(name)] = std::move(value);
  enabled_flags_[std::string(name)] = true;
}

void MockFeatureProvider::SetInt(std::string_view name, int64_t value) {
  absl::MutexLock l(&mu_);
  int_flags_[std::string(name)] = value;
  enabled_flags_[std::string(name)] = true;
}

void MockFeatureProvider::SetStringList(std::string_view name, std::vector<std::string> values) {
  absl::MutexLock l(&mu_);
  string_list_flags_[std::string(name)] = std::move(values);
  enabled_flags_[std::string(name)] = true;
}

void MockFeatureProvider::SetProto(std::string_view name,
                                   std::shared_ptr<const google::protobuf::Message> msg) {
  absl::MutexLock l(&mu_);
  proto_flags_[std::string(name)] = std::move(msg);
  enabled_flags_[std::string(name)] = true;
}

bool MockFeatureProvider::OnLocked(std::string_view name) const {
  auto it = Find(enabled_flags_, name);
  return it != enabled_flags_.end() && it->second;
}

bool MockFeatureProvider::IsEnabled(std::string_view name) const {
  absl::ReaderMutexLock l(&mu_);
  return OnLocked(name);
}

std::optional<bool> MockFeatureProvider::GetBool(std::string_view name) const {
  absl::ReaderMutexLock l(&mu_);
  auto it = Find(enabled_flags_, name);
  if (it == enabled_flags_.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> MockFeatureProvider::GetString(std::string_view name) const {
  absl::ReaderMutexLock l(&mu_);
  if (!OnLocked(name)) return std::nullopt;
  auto it = Find(string_flags_, name);
  if (it == string_flags_.end()) return std::nullopt;
  return it->second;
}

std::optional<int64_t> MockFeatureProvider::GetInt(std::string_view name) const {
  absl::ReaderMutexLock l(&mu_);
  if (!OnLocked(name)) return std::nullopt;
  if (auto it = Find(int_flags_, name); it != int_flags_.end()) return it->second;
  if (auto it = Find(string_flags_, name); it != string_flags_.end()) {
    if (auto v = strconv::ParseInt(it->second, 10, 64); v.ok()) return *v;
  }
  return std::nullopt;
}

std::optional<std::vector<std::string>> MockFeatureProvider::GetStringList(
    std::string_view name) const {
  absl::ReaderMutexLock l(&mu_);
  if (!OnLocked(name)) return std::nullopt;
  auto it = Find(string_list_flags_, name);
  if (it == string_list_flags_.end()) return std::nullopt;
  return it->second;
}

Result<bool> MockFeatureProvider::GetProto(std::string_view name,
                                           google::protobuf::Message* target) const {
  std::shared_ptr<const google::protobuf::Message> stored;
  std::string json;
  {
    absl::ReaderMutexLock l(&mu_);
    if (!OnLocked(name)) return false;
    if (auto it = Find(proto_flags_, name); it != proto_flags_.end()) {
      stored = it->second;
    } else if (auto s = Find(string_flags_, name); s != string_flags_.end()) {
      json = s->second;
    } else {
      return false;
    }
  }
  if (stored != nullptr) {
    // Merging a message of another type into the target would abort the process.
    if (stored->GetDescriptor() != target->GetDescriptor()) {
      return Errorf("flag %q holds a %s, not a %s", name, stored->GetDescriptor()->full_name(),
                    target->GetDescriptor()->full_name());
    }
    target->Clear();
    target->MergeFrom(*stored);
    return true;
  }
  HOV_RETURN_IF_ERROR(schema::ReadJson(json, target, schema::JsonReadMode::kStrict));
  return true;
}

}  // namespace hov::experiments
