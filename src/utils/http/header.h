// HTTP header fields: an ordered, multi-valued list with case-insensitive names, and the checks
// that keep a field from smuggling a second header or request onto the wire.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hov::utils::http {

class Header {
 public:
  using Field = std::pair<std::string, std::string>;

  // Appends a value; earlier values of the same name stay.
  void Add(std::string name, std::string value);
  // Replaces every value of name with this one.
  void Set(std::string name, std::string value);
  void Del(std::string_view name);
  // The first value of name, "" when there is none.
  std::string Get(std::string_view name) const;
  std::vector<std::string> Values(std::string_view name) const;
  bool Has(std::string_view name) const;

  // Every field in the order added, names as written.
  const std::vector<Field>& fields() const { return fields_; }
  std::vector<Field>& mutable_fields() { return fields_; }
  bool empty() const { return fields_.empty(); }

 private:
  std::vector<Field> fields_;
};

// A field name is a non-empty token (letters, digits and !#$%&'*+-.^_`|~).
bool ValidHeaderFieldName(std::string_view name);
// A field value holds no control character but horizontal tab: no CR, LF or NUL above all.
bool ValidHeaderFieldValue(std::string_view value);

}  // namespace hov::utils::http
