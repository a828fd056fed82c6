// One host of one auth entry of the sandbox network configuration, as the credential proxy
// applies it.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "project_pb/tamsel_config.pb.h"

namespace hov::sandboxproxy {

class AuthConfig;

struct AuthRule {
  std::string Name;        // the auth entry's key in the configuration
  std::string StorageKey;  // where the entry's credential is filed in the auth store
  std::string Host;        // exact host or "*." and a domain
  std::string Path;        // empty means any path
  std::shared_ptr<const AuthConfig> Config;  // absent when the entry names no mechanism
  std::string Delivery;                      // "env": delivery through environment handles
  std::map<std::string, std::string> Env;
  bool ImplicitAllow = false;
  std::vector<std::string> CLIs;  // empty means any tool
  std::optional<brm::project_pb::IdentityProbeConfig> Identity;
  bool Optional = false;
};

}  // namespace hov::sandboxproxy
