// The built-in root bundle, generated at build time from the system's certificate collection.
#pragma once

namespace hov::cacerts::internal {
extern const char kRootsPEM[];
extern const unsigned long kRootsPEMSize;
}  // namespace hov::cacerts::internal
