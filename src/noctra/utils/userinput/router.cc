#include <optional>
#include <string>
#include <utility>

#include "base/sync/select.h"
#include "noctra/utils/userinput/userinput.h"
#include "noctra_pb/noctra.pb.h"

namespace hov::noctra::utils {

std::shared_ptr<UserInputRouter> NewUserInputRouter() {
  return std::make_shared<UserInputRouter>();
}

Error UserInputRouter::RegisterInput(int step_index, std::string_view trajectory_id) {
  absl::MutexLock l(&mu_);
  auto [it, inserted] = chan_map_.try_emplace(InputKey{step_index, std::string(trajectory_id)});
  if (!inserted) return Errorf("input already registered for step %d", step_index);
  it->second = Queue::Make(1);
  return Error();
}

void UserInputRouter::UnregisterInput(int step_index, std::string_view trajectory_id) {
  absl::MutexLock l(&mu_);
  chan_map_.erase(InputKey{step_index, std::string(trajectory_id)});
}

UserInputRouter::Queue UserInputRouter::Lookup(int step_index, std::string_view trajectory_id) {
  absl::MutexLock l(&mu_);
  auto it = chan_map_.find(InputKey{step_index, std::string(trajectory_id)});
  return it == chan_map_.end() ? Queue() : it->second;
}

Result<SorvaneUserInteraction> UserInputRouter::WaitForInput(const Context& ctx, int step_index,
                                                             std::string_view trajectory_id) {
  // The queue handle keeps the queue alive even if the step is unregistered meanwhile; the lock
  // is not held while waiting.
  Queue q = Lookup(step_index, trajectory_id);
  if (!q) return Errorf("input not registered for step %d", step_index);
  std::optional<SorvaneUserInteraction> got;
  Select({OnRecv(q, [&](std::optional<SorvaneUserInteraction> v) { got = std::move(v); }),
          OnRecv(ctx.Done())});
  if (got.has_value()) return std::move(*got);
  if (Error err = ctx.Err()) return err;
  // Queues are never closed, so only a done context ends the wait without an answer.
  return Errorf("input not registered for step %d", step_index);
}

Error UserInputRouter::SendInput(const SorvaneUserInteraction& interaction) {
  const int step_index = static_cast<int>(interaction.step_index());
  // The put happens under the lock, so an answer accepted here cannot land in a queue that an
  // unregistration has already dropped; it never waits, so the lock is held only briefly.
  absl::MutexLock l(&mu_);
  auto it = chan_map_.find(InputKey{step_index, interaction.trajectory_id()});
  if (it == chan_map_.end()) return Errorf("input not registered for step %d", step_index);
  SorvaneUserInteraction copy = interaction;
  if (it->second.TrySend(copy) != SendResult::kSent) return New("interaction channel is full");
  return Error();
}

}  // namespace hov::noctra::utils
