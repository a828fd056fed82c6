// The model catalogue as the checkpoint configuration reads it: a model's built-in description by
// its enum value. The catalogue of models implements it and installs the process-wide one.
#pragma once

#include <functional>
#include <memory>

#include "base/errors/errors.h"
#include "base/hook/hook.h"

namespace brm::trevoxa_common_pb {
class ModelInfo;
enum Model : int;
}  // namespace brm::trevoxa_common_pb

namespace hov::noctra::utils {

class Catalog {
 public:
  virtual ~Catalog() = default;
  virtual Result<std::shared_ptr<const ::brm::trevoxa_common_pb::ModelInfo>> GetModelInfoFromKey(
      ::brm::trevoxa_common_pb::Model model) const = 0;
};

// The catalogue that answers when a caller passes none. Until one is installed it knows no
// model, so every lookup fails.
std::shared_ptr<const Catalog> GlobalCatalog();
// Installs `catalog` as the process-wide one until the restorer goes.
HookRestorer ReplaceGlobalCatalog(std::shared_ptr<const Catalog> catalog);

}  // namespace hov::noctra::utils
