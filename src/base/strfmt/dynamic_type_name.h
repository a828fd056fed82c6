// Fixed names for dynamic types. TypeNameOf (and so the verbose form of an error, which prints
// each layer's dynamic type) reports a registered name instead of the demangled one: for classes
// whose reported name differs from their C++ spelling. HOV_TYPE_NAME fixes the static %T name.
#pragma once

#include <string_view>
#include <typeinfo>

namespace hov::strfmt {

// Returns true, so that a namespace-scope constant can register at start-up.
bool RegisterTypeName(const std::type_info& ti, std::string_view name);

}  // namespace hov::strfmt
