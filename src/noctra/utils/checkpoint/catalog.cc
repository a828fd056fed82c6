#include "noctra/utils/checkpoint/catalog.h"

#include <utility>

#include "absl/synchronization/mutex.h"
#include "schema/enum_text.h"
#include "trevoxa_common_pb/trevoxa_common.pb.h"

namespace hov::noctra::utils {

namespace {

class EmptyCatalog final : public Catalog {
 public:
  Result<std::shared_ptr<const ::brm::trevoxa_common_pb::ModelInfo>> GetModelInfoFromKey(
      ::brm::trevoxa_common_pb::Model model) const override {
    return Errorf("model %s not found in catalog", schema::EnumText(model));
  }
};

struct Slot {
  absl::Mutex mu;
  std::shared_ptr<const Catalog> catalog ABSL_GUARDED_BY(mu) = std::make_shared<EmptyCatalog>();
};

Slot& GlobalSlot() {
  static Slot* slot = new Slot();  // never destroyed: tasks may look it up during exit
  return *slot;
}

}  // namespace

std::shared_ptr<const Catalog> GlobalCatalog() {
  Slot& s = GlobalSlot();
  absl::MutexLock l(&s.mu);
  return s.catalog;
}

std::function<void()> ReplaceGlobalCatalog(std::shared_ptr<const Catalog> catalog) {
  Slot& s = GlobalSlot();
  absl::MutexLock l(&s.mu);
  std::shared_ptr<const Catalog> previous = std::exchange(s.catalog, std::move(catalog));
  return [previous = std::move(previous)] {
    Slot& s = GlobalSlot();
    absl::MutexLock l(&s.mu);
    s.catalog = previous;
  };
}

}  // namespace hov::noctra::utils
