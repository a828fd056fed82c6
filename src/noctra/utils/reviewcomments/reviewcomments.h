// Turns the user's review comments (on artifacts, file diffs and files) into prompt text for the
// model, with the images they point at collected for attachment.
#pragma once

#include <string>
#include <vector>

#include "trevoxa_common_pb/trevoxa_common.pb.h"

namespace brm::noctra_pb {
class NoctraStepUserInput;
}  // namespace brm::noctra_pb

namespace hov::noctra::utils {

struct RenderedReviewComments {
  // Blocks separated by one empty line; empty when the input has no comments.
  std::string text;
  // Images the text refers to as "image N", N being the 0-based position in this list.
  std::vector<brm::trevoxa_common_pb::Media> media;
};

RenderedReviewComments RenderReviewComments(const brm::noctra_pb::NoctraStepUserInput& input);

}  // namespace hov::noctra::utils
