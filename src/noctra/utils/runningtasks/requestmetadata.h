// The custom metadata sent with every model request, and whether a conversation has ever used
// a model of another provider than the maker's.
#pragma once

#include <map>
#include <string>

#include "noctra/trajectory/fwd.h"

namespace brm::trevoxa_common_pb {
enum Model : int;
}  // namespace brm::trevoxa_common_pb

namespace hov::noctra::utils {

class Catalog;
using ::hov::trajectory::ReadOnlyTrajectory;

// The metadata of the next request for `model`. The used-model flags carry over from the
// metadata of the previous request, so once set they stay set. A catalogue lookup failure is
// reported and leaves the flags as the previous request had them. `catalog` null: the
// process-wide one.
std::map<std::string, std::string> GetModelRequestCustomMetadata(
    const Catalog* catalog, const ReadOnlyTrajectory& t, brm::trevoxa_common_pb::Model model);

// True when the last execution recorded it, or when `model` is not the maker's own (a model the
// catalogue does not know counts as not the maker's; the failure is reported).
bool HasEverUsedNonVelmarModelFromExecutorMetadata(const Catalog* catalog,
                                                   const ReadOnlyTrajectory& t,
                                                   brm::trevoxa_common_pb::Model model);

}  // namespace hov::noctra::utils
