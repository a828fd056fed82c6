#include "base/texttemplate/value.h"

#include <cxxabi.h>

#include <cstdlib>

namespace hov::texttemplate {

const List* Value::AsList() const {
  const auto* l = std::get_if<std::shared_ptr<const List>>(&v_);
  return l != nullptr ? l->get() : nullptr;
}

const Map* Value::AsMap() const {
  const auto* m = std::get_if<std::shared_ptr<const Map>>(&v_);
  return m != nullptr ? m->get() : nullptr;
}

std::string Value::CppTypeName(const std::type_info& t) {
  int status = 0;
  char* name = abi::__cxa_demangle(t.name(), nullptr, nullptr, &status);
  if (status != 0 || name == nullptr) return t.name();
  std::string out(name);
  std::free(name);
  return out;
}

std::string_view KindName(Value::Kind k) {
  switch (k) {
    case Value::Kind::kNull:
      return "null";
    case Value::Kind::kBool:
      return "bool";
    case Value::Kind::kInt:
      return "int";
    case Value::Kind::kFloat:
      return "float";
    case Value::Kind::kString:
      return "string";
    case Value::Kind::kList:
      return "list";
    case Value::Kind::kMap:
      return "map";
    case Value::Kind::kObject:
      return "object";
  }
  return "unknown";
}

std::string Value::TypeName() const {
  if (const Object* o = std::get_if<Object>(&v_)) return o->type_name;
  return std::string(KindName(kind()));
}

bool operator==(const Value& a, const Value& b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Value::Kind::kList:
      return *a.AsList() == *b.AsList();
    case Value::Kind::kMap:
      return *a.AsMap() == *b.AsMap();
    case Value::Kind::kObject: {
      const Object& x = std::get<Object>(a.v_);
      const Object& y = std::get<Object>(b.v_);
      return x.ptr == y.ptr && x.type == y.type;
    }
    case Value::Kind::kNull:
      return true;
    case Value::Kind::kBool:
      return *a.AsBool() == *b.AsBool();
    case Value::Kind::kInt:
      return *a.AsInt() == *b.AsInt();
    case Value::Kind::kFloat:
      return *a.AsFloat() == *b.AsFloat();
    case Value::Kind::kString:
      return *a.AsString() == *b.AsString();
  }
  return false;
}

Error CheckArgCount(std::string_view name, std::span<const Value> args, size_t want) {
  if (args.size() == want) return Error();
  return Errorf("wrong number of args for %s: want %d got %d", name, want, args.size());
}

Error ArgTypeError(std::string_view name, size_t i, std::string_view want, const Value& got) {
  return Errorf("%s: argument %d: expected %s, got %s", name, i + 1, want, got.TypeName());
}

Result<std::vector<std::string>> ArgReader<std::vector<std::string>>::Read(std::string_view name,
                                                                           size_t i,
                                                                           const Value& v) {
  if (v.is_null()) return std::vector<std::string>();
  const List* l = v.AsList();
  if (l == nullptr) return ArgTypeError(name, i, "list of strings", v);
  std::vector<std::string> out;
  out.reserve(l->size());
  for (const Value& e : *l) {
    const std::string* s = e.AsString();
    if (s == nullptr) {
      return Errorf("%s: argument %d: expected list of strings, got an element of type %s", name,
                    i + 1, e.TypeName());
    }
    out.push_back(*s);
  }
  return out;
}

}  // namespace hov::texttemplate
