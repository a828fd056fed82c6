// Built-in formatting of argument types and the type-erased argument tables.
//
// Dispatch for an argument of type T, first match wins:
//   1. an ADL-found `FormatValue(hov::strfmt::State&, const T&, char verb)`;
//   2. protobuf messages (ShortDebugString) and protobuf enums (value name, else number);
//   3. `GoString()` for %#v, `String()` for %v %s %q %x %X (Go's Stringer);
//   4. builtins: bool, integers, floats, strings, bytes, absl::Duration (Go's Duration text),
//      absl::Time (Go's Time text), enums (their number), pointers and smart pointers,
//      std::optional, maps (keys sorted), ranges ("[a b]").
// Anything else is a compile error: give the type a FormatValue or a String().
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "absl/functional/function_ref.h"
#include "absl/time/time.h"
#include "base/strfmt/kinds.h"
#include "base/strfmt/state.h"
#include "base/strfmt/type_name.h"

namespace google::protobuf {
template <typename T>
struct is_proto_enum;
class EnumDescriptor;
template <typename E>
const EnumDescriptor* GetEnumDescriptor();
}  // namespace google::protobuf

namespace hov::strfmt {

// Go's Duration.String(): "1h2m3.5s", "1.5ms", "0s", "1µs" (U+00B5), "-2m0s". Durations
// beyond Go's int64 nanosecond range (and infinite ones) print the saturated value.
std::string FormatDuration(absl::Duration d);
void AppendDuration(std::string& out, absl::Duration d);
// Go's Time.String() in the local zone: "2006-01-02 15:04:05.999999999 -0700 MST".
std::string FormatTime(absl::Time t);
// strconv.FormatFloat(v, fmt, prec, bits): fmt one of 'e' 'E' 'f' 'g' 'G'; prec -1 = shortest.
std::string FormatFloat(double v, char fmt, int prec, int bits = 64);
// strconv.Quote / QuoteToASCII / QuoteRune / CanBackquote / unicode.IsPrint.
std::string Quote(std::string_view s);
std::string QuoteToASCII(std::string_view s);
void AppendQuote(std::string& out, std::string_view s, char quote, bool ascii_only);
std::string QuoteRune(char32_t r);
bool CanBackquote(std::string_view s);
bool IsPrint(char32_t r);
// Name of a protobuf enum value, nullptr when the number has no name (links protobuf).
const std::string* ProtoEnumValueName(const google::protobuf::EnumDescriptor* d, int number);

template <class T>
FmtArg MakeArg(const T& v);

namespace adl_probe {
void FormatValue() = delete;  // hides every FormatValue but the ones ADL finds
template <class T>
concept HasFormatValue = requires(State& s, const T& v) { FormatValue(s, v, 'v'); };
template <class T>
void Call(State& s, const T& v, char verb) {
  FormatValue(s, v, verb);
}
}  // namespace adl_probe

namespace internal {

template <class T>
concept Stringer = requires(const T& v) {
  { v.String() } -> std::convertible_to<std::string>;
};
template <class T>
concept GoStringer = requires(const T& v) {
  { v.GoString() } -> std::convertible_to<std::string>;
};
template <class T>
concept ProtoMessage = requires(const T& m) {
  { m.ShortDebugString() } -> std::convertible_to<std::string>;
  m.GetDescriptor();
};
template <class E>
concept ProtoEnum = std::is_enum_v<E> && requires {
  google::protobuf::is_proto_enum<E>::value;
} && google::protobuf::is_proto_enum<E>::value;

// Types whose formatting is their own (methods or custom formatter), so a pointer to them
// delegates to the pointee instead of printing an address.
template <class T>
concept HasMethods = adl_probe::HasFormatValue<T> || ProtoMessage<T> || Stringer<T> ||
                     GoStringer<T> || ErrorType<T>;

inline bool IsAsciiVerb(char32_t v) { return v < 0x80; }

inline bool StringerVerb(char32_t v) {
  return v == 'v' || v == 's' || v == 'x' || v == 'X' || v == 'q';
}

template <class T>
void FormatValueOf(State& s, const T& v, char32_t verb);

template <class R>
void FormatRange(State& s, const R& r, char32_t verb) {
  using E = std::remove_cvref_t<decltype(*std::begin(r))>;
  if (s.sharp_v) {
    s.Write(TypeName<R>());
    s.WriteByte('{');
    bool first = true;
    for (const auto& e : r) {
      if (!first) s.Write(", ");
      first = false;
      s.FormatNested(MakeArg<E>(e), verb);
    }
    s.WriteByte('}');
    return;
  }
  s.WriteByte('[');
  bool first = true;
  for (const auto& e : r) {
    if (!first) s.WriteByte(' ');
    first = false;
    s.FormatNested(MakeArg<E>(e), verb);
  }
  s.WriteByte(']');
}

template <class M>
void FormatMap(State& s, const M& m, char32_t verb) {
  using K = typename M::key_type;
  using V = typename M::mapped_type;
  std::vector<const typename M::value_type*> items;
  items.reserve(m.size());
  for (const auto& kv : m) items.push_back(&kv);
  if constexpr (requires(const K& a, const K& b) { a < b; }) {
    std::sort(items.begin(), items.end(),
              [](const auto* a, const auto* b) { return a->first < b->first; });
  }
  if (s.sharp_v) {
    s.Write(TypeName<M>());
    s.WriteByte('{');
  } else {
    s.Write("map[");
  }
  bool first = true;
  for (const auto* kv : items) {
    if (!first) s.Write(s.sharp_v ? ", " : " ");
    first = false;
    s.FormatNested(MakeArg<K>(kv->first), verb);
    s.WriteByte(':');
    s.FormatNested(MakeArg<V>(kv->second), verb);
  }
  s.WriteByte(s.sharp_v ? '}' : ']');
}

// Records described with HOV_RECORD (found by ADL on their field-list function).
template <class T>
concept RecordLike = requires(const T* p) { HovRecordFields(p); };

template <class P>
void FormatPointerTo(State& s, const P& p, char32_t verb) {
  using Pointee = std::remove_cv_t<std::remove_reference_t<decltype(*p)>>;
  const void* addr = static_cast<const void*>(std::to_address(p));
  if constexpr (RecordLike<Pointee> && !Stringer<Pointee>) {
    // Like a pointer to a struct: "&{...}" at the top level, the address when nested.
    if (verb != 'p' && addr != nullptr && s.depth() == 0) {
      s.WriteByte('&');
      s.FormatNested(MakeArg<Pointee>(*p), verb);
      return;
    }
  } else if constexpr (HasMethods<Pointee>) {
    if (verb != 'p') {
      if (addr == nullptr) {
        s.Pad("<nil>");
      } else {
        FormatValueOf<Pointee>(s, *p, verb);
      }
      return;
    }
  } else if constexpr (RangeLike<Pointee> || MapLike<Pointee>) {
    if (verb != 'p' && addr != nullptr && s.depth() == 0) {
      s.WriteByte('&');
      s.FormatNested(MakeArg<Pointee>(*p), verb);
      return;
    }
  }
  s.FormatPointer(addr, verb, TypeName<P>());
}

template <class T>
void FormatValueOf(State& s, const T& v, char32_t verb) {
  if constexpr (adl_probe::HasFormatValue<T>) {
    if (!IsAsciiVerb(verb)) return s.BadVerb(verb);
    adl_probe::Call(s, v, static_cast<char>(verb));
  } else if constexpr (JsonValue<T>) {
    if (!StringerVerb(verb)) return s.BadVerb(verb);
    s.FormatString(v.dump(-1, ' ', false, T::error_handler_t::replace), verb == 'v' ? 's' : verb);
  } else if constexpr (ProtoMessage<T>) {
    if (StringerVerb(verb)) return s.FormatString(v.ShortDebugString(), verb == 'v' ? 's' : verb);
    s.BadVerb(verb);
  } else if constexpr (ProtoEnum<T>) {
    const std::string* name = ProtoEnumValueName(google::protobuf::GetEnumDescriptor<T>(),
                                                 static_cast<int>(v));
    if (name != nullptr && StringerVerb(verb) && !s.sharp_v) {
      return s.FormatString(*name, verb == 'v' ? 's' : verb);
    }
    s.FormatSigned(static_cast<int64_t>(v), verb);
  } else if constexpr (GoStringer<T> || Stringer<T>) {
    if constexpr (GoStringer<T>) {
      if (s.sharp_v) return s.FormatString(v.GoString(), 's');
    }
    if constexpr (Stringer<T>) {
      if (StringerVerb(verb) && !s.sharp_v) {
        return s.FormatString(v.String(), verb == 'v' ? 's' : verb);
      }
      if (s.sharp_v) return s.FormatString(v.String(), 'q');
    }
    s.BadVerb(verb);
  } else if constexpr (std::is_same_v<T, bool>) {
    s.FormatBool(v, verb);
  } else if constexpr (std::is_same_v<T, absl::Duration>) {
    if (StringerVerb(verb) && !s.sharp_v) {
      std::string text = ::hov::strfmt::FormatDuration(v);
      return s.FormatString(text, verb == 'v' ? 's' : verb);
    }
    s.FormatSigned(absl::ToInt64Nanoseconds(v), verb);
  } else if constexpr (std::is_same_v<T, absl::Time>) {
    if (StringerVerb(verb)) return s.FormatString(::hov::strfmt::FormatTime(v), verb == 'v' ? 's' : verb);
    s.BadVerb(verb);
  } else if constexpr (std::is_enum_v<T>) {
    using U = std::underlying_type_t<T>;
    if constexpr (std::is_signed_v<U>) {
      s.FormatSigned(static_cast<int64_t>(v), verb);
    } else {
      s.FormatUnsigned(static_cast<uint64_t>(v), verb);
    }
  } else if constexpr (IntegerType<T> && std::is_signed_v<T>) {
    s.FormatSigned(static_cast<int64_t>(v), verb);
  } else if constexpr (IntegerType<T>) {
    s.FormatUnsigned(static_cast<uint64_t>(v), verb);
  } else if constexpr (std::is_floating_point_v<T>) {
    s.FormatFloat(static_cast<double>(v), sizeof(T) == 4 ? 32 : 64, verb);
  } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view>) {
    s.FormatString(v, verb);
  } else if constexpr (std::is_same_v<T, absl::string_view>) {
    s.FormatString(std::string_view(v.data(), v.size()), verb);
  } else if constexpr (CharArray<T>) {
    std::string_view sv(v, std::extent_v<T>);
    sv = sv.substr(0, sv.find('\0'));
    s.FormatString(sv, verb);
  } else if constexpr (std::is_same_v<T, const char*> || std::is_same_v<T, char*>) {
    if (v == nullptr) {
      if (verb == 'v' || verb == 's') return s.Pad("<nil>");
      return s.BadVerb(verb);
    }
    s.FormatString(std::string_view(v), verb);
  } else if constexpr (std::is_same_v<T, Bytes>) {
    s.FormatBytes(v.data, verb, v.is_nil && s.sharp_v ? "[]byte(nil)" : "[]byte");
  } else if constexpr (ByteRange<T>) {
    s.FormatBytes(std::string_view(reinterpret_cast<const char*>(v.data()), v.size()), verb,
                  "[]byte");
  } else if constexpr (std::is_same_v<T, std::nullptr_t>) {
    s.FormatPointer(nullptr, verb, "<nil>");
  } else if constexpr (PointerType<T>) {
    FormatPointerTo(s, v, verb);
  } else if constexpr (IsOptional<T>::value) {
    if (!v.has_value()) {
      if (verb == 'v' || verb == 's') return s.Pad("<nil>");
      return s.BadVerb(verb);
    }
    FormatValueOf<typename T::value_type>(s, *v, verb);
  } else if constexpr (MapLike<T>) {
    FormatMap(s, v, verb);
  } else if constexpr (RangeLike<T>) {
    FormatRange(s, v, verb);
  } else {
    static_assert(sizeof(T) == 0,
                  "no formatter for this type: give it a FormatValue(hov::strfmt::State&, "
                  "const T&, char) found by ADL, or a String() member");
  }
}

template <class T>
std::string DynamicTypeName(const T& v) {
  if constexpr (ErrorType<T>) {
    if (v.node() == nullptr) return "<nil>";
    return "*" + TypeNameOf(typeid(*v.node()));
  } else if constexpr (PointerType<T>) {
    using Pointee = std::remove_cv_t<std::remove_reference_t<decltype(*v)>>;
    if constexpr (std::is_polymorphic_v<Pointee> && !HasOverride<Pointee>) {
      if (v != nullptr) return "*" + TypeNameOf(typeid(*v));
    }
    return TypeName<T>();
  } else if constexpr (std::is_polymorphic_v<T> && !HasOverride<T>) {
    return TypeNameOf(typeid(v));
  } else {
    return TypeName<T>();
  }
}

template <class T>
struct VTableFor {
  static void Format(State& s, const void* p, char32_t verb) {
    FormatValueOf<T>(s, *static_cast<const T*>(p), verb);
  }
  static std::string Type(const void* p) { return DynamicTypeName<T>(*static_cast<const T*>(p)); }
  static const ErrorNode* AsError(const void* p) {
    if constexpr (ErrorType<T>) {
      return static_cast<const T*>(p)->node();
    } else {
      return nullptr;
    }
  }
  static bool AsInt(const void* p, int64_t* out) {
    if constexpr (IntegerType<T>) {
      const T& v = *static_cast<const T*>(p);
      if constexpr (std::is_unsigned_v<T> && sizeof(T) >= 8) {
        if (v > static_cast<T>(INT64_MAX)) return false;
      }
      *out = static_cast<int64_t>(v);
      return true;
    } else {
      return false;
    }
  }
  static std::shared_ptr<const void> MutateStrings(
      const void* p, absl::FunctionRef<std::string(std::string_view)> f) {
    if constexpr (StringType<T>) {
      std::string_view sv;
      if constexpr (std::is_same_v<T, const char*> || std::is_same_v<T, char*>) {
        const char* c = *static_cast<const T*>(p);
        sv = c ? std::string_view(c) : std::string_view();
      } else if constexpr (std::is_same_v<T, absl::string_view>) {
        const T& a = *static_cast<const T*>(p);
        sv = std::string_view(a.data(), a.size());
      } else {
        sv = std::string_view(*static_cast<const T*>(p));
      }
      return std::make_shared<const std::string>(f(sv));
    } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
      auto out = std::make_shared<std::vector<std::string>>();
      for (const auto& e : *static_cast<const T*>(p)) out->push_back(f(e));
      return out;
    } else {
      return nullptr;
    }
  }
  static constexpr ArgVTable kTable{&Format, &Type,       &AsError, &MutateStrings,
                                    &AsInt,  KindOf<T>()};
};

}  // namespace internal

template <class T>
FmtArg MakeArg(const T& v) {
  using U = std::remove_cv_t<T>;
  return FmtArg{static_cast<const void*>(&v), &internal::VTableFor<U>::kTable};
}

}  // namespace hov::strfmt
