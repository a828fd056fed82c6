#include "noctra/utils/checkpoint/catalog.h"

#include <utility>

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

Hook<std::shared_ptr<const Catalog>>& GlobalSlot() {
  // Never destroyed: tasks may look it up during exit.
  static auto* slot = new Hook<std::shared_ptr<const Catalog>>(std::make_shared<EmptyCatalog>());
  return *slot;
}

}  // namespace

std::shared_ptr<const Catalog> GlobalCatalog() { return GlobalSlot().Get(); }

HookRestorer ReplaceGlobalCatalog(std::shared_ptr<const Catalog> catalog) {
  return GlobalSlot().Replace(std::move(catalog));
}

}  // namespace hov::noctra::utils
