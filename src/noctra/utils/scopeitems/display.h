// The short mention text of a context scope item, shared with the chat prompt rendering so the
// item details and the prompt always name an item the same way.
#pragma once

#include "language_server/chat/display.h"

namespace hov::noctra::utils {

using ::hov::chat::ScopeItemToDisplayString;

}  // namespace hov::noctra::utils
