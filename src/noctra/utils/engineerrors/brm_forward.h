// Forward declarations of the schema messages the engine error headers name.
#pragma once

namespace brm::noctra_pb {
class NoctraErrorDetails;
class StructuredErrorPart;
}  // namespace brm::noctra_pb
namespace brm::trevoxa_common_pb {
class ChatToolCall;
}  // namespace brm::trevoxa_common_pb
