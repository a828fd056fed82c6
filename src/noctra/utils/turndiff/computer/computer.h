// A source of turn diffs: the per-file changes made between two step indexes of a trajectory.
// Header-only and a package of its own, so that sources in other packages implement it while
// turndiff links them.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "base/context/context.h"
#include "base/errors/errors.h"
#include "language_server_pb/language_server.pb.h"
#include "noctra/utils/steputils/trajectory.h"

namespace hov::noctra::utils {

using FileDiffMap = std::map<std::string, brm::language_server_pb::FileDiffData>;
// Which file URIs a computation keeps; empty function: all of them.
using IncludeFunc = std::function<bool(std::string_view uri)>;

class TurnDiffComputer {
 public:
  virtual ~TurnDiffComputer() = default;
  // The changes of steps [start, end_exclusive), keyed by file URI.
  virtual Result<FileDiffMap> ComputeDiff(const Context& ctx, const ReadOnlyTrajectory& t,
                                          int start, int end_exclusive,
                                          const IncludeFunc& include) = 0;
};

}  // namespace hov::noctra::utils
