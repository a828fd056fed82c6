#pragma once

// Handing the first interrupt or termination signal to a handler.

#include <functional>

namespace hov::utils {

// From now on SIGINT and SIGTERM no longer end the process: the first one that
// arrives is passed to handler, once, on a task of its own; later ones are
// dropped.
void InterceptSigintAndSigterm(std::function<void(int)> handler);

}  // namespace hov::utils
