#pragma once

// Semantic versions as clients report them. Editors of different families
// write their versions differently; these parsers bring them into one form and
// print it back in one normal form.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/errors/errors.h"

namespace hov::utils {

// A pre-release identifier: a number or a text.
class Identifier {
 public:
  virtual ~Identifier() = default;
  virtual void IsIdentifier() const {}
  virtual std::string String() const = 0;
};

class IntIdentifier final : public Identifier {
 public:
  explicit IntIdentifier(uint64_t v) : value(v) {}
  std::string String() const override;
  uint64_t value;
};

class StrIdentifier final : public Identifier {
 public:
  explicit StrIdentifier(std::string v) : value(std::move(v)) {}
  std::string String() const override { return value; }
  std::string value;
};

struct Version {
  uint64_t Major = 0;
  uint64_t Minor = 0;
  uint64_t Patch = 0;
  std::vector<std::shared_ptr<const Identifier>> pre_release;
  std::vector<std::string> Build;

  // "major.minor.patch", then "-" and the pre-release identifiers joined with
  // ".", then "+" and the build identifiers joined with ".".
  std::string String() const;
};

bool IsAlphanumeric(char c);
bool IsAllowedCharacter(char c);

Error ValidateIdentifier(std::string_view text);
Result<uint64_t> ParseNumericIdentifier(std::string_view text);
Result<std::shared_ptr<const Identifier>> ParseAlphaNumericIdentifier(std::string_view text);
Result<std::shared_ptr<const Identifier>> ParseGenericIdentifier(std::string_view text);

// Parses "major.minor.patch[-pre][+build]", dropping a leading
// "Visual Studio Code ". With evenMinor an odd minor number is lowered by one
// (one family of IDEs uses odd minors for interim builds).
Result<Version> ParseVersion(std::string_view text, bool even_minor);

// The IDE version with evenMinor; if that fails, the fallback version.
Result<Version> ParseJetBrainsVersion(std::string_view ide_version,
                                      std::string_view fallback_version);

// The normalised version string of a client. On failure the IDE version comes
// back unchanged, with an error unless the product is "cli" or "hub".
std::pair<std::string, Error> ParseIdeVersion(std::string_view product_name,
                                              std::string_view ide_version,
                                              std::string_view extension_version);

}  // namespace hov::utils
