// Optional policy hooks consulted by the program's own process-start, file and network-dial
// operations. No part of this program installs a hook, so every check allows the operation;
// the slots exist so an embedding can enforce a policy.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors/errors.h"

namespace hov::securityhook {

using DialHook = std::function<Error(std::string_view network, std::string_view address)>;
using FileCheckHook = std::function<Error(int op, std::string_view path, int64_t number,
                                          const std::vector<std::string>& args)>;

// Installs a hook. Each slot can be filled once per process; a second call is a fatal error
// ("SetDialHook called more than once", "SetFileHook called more than once").
void SetDialHook(DialHook hook);
void SetFileHook(FileCheckHook hook);

// The checks: the installed hook's answer, or no error without one.
Error CheckNetConnection(std::string_view network, std::string_view address);
Error CheckFileOperation(int op, std::string_view path, int64_t number,
                         const std::vector<std::string>& args);

}  // namespace hov::securityhook
