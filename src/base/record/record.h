// Field lists for plain record structs: one description serves the formatter (%v, %+v, %#v),
// the JSON codec and schema generation.
//
//   struct Result { std::string Name; int Count = 0; std::vector<std::string> Tags; };
//   HOV_RECORD(Result, (Name, "name"), (Count, "count,omitempty"), (Tags, "tags", "maxItems=5"));
//
// Write HOV_RECORD at namespace scope, in the record's own namespace, after the struct. Each
// entry is (Member[, "json tag"[, "schema tags"]]). The JSON tag follows the familiar
// struct-tag form: a name (empty = the member name), then options ("omitempty", "string");
// "-" leaves the field out of JSON. Schema tags (struct-tag form, see tags.h) are kept as written
// for the schema generator; the schema generator and the JSON codec also honour two of them:
//   embedded:"true"  a record field whose fields stand in the embedding record's object, as if
//                    declared there (unless the field has a JSON name of its own);
//   private:"true"   a building block of the record that is not part of the JSON form (unless
//                    embedded).
//
// Formatting a record prints its fields in declared order: %v "{a b}", %+v "{A:a B:b}", %#v
// "pkg.T{A:"a", B:b}" (pkg.T as %T names it).
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "base/record/for_each.h"
#include "base/record/tags.h"
#include "base/strfmt/strfmt.h"

namespace hov::record {

// One described member of record type T with member type M.
template <class T, class M>
struct Field {
  using Owner = T;
  using Type = M;

  M T::*member;
  std::string_view name;    // the member's name as written
  std::string_view tag;     // the JSON tag as written
  std::string_view schema;  // schema tags as written

  const M& Get(const T& v) const { return v.*member; }
  M& Get(T& v) const { return v.*member; }

  // The name in JSON: the tag's name part, else the member name.
  constexpr std::string_view JsonName() const {
    std::string_view n = tag.substr(0, tag.find(','));
    return n.empty() ? name : n;
  }
  // json:"-": never marshalled or unmarshalled.
  constexpr bool Skipped() const { return tag == "-"; }
  constexpr bool HasOption(std::string_view opt) const {
    size_t comma = tag.find(',');
    if (comma == std::string_view::npos) return false;
    std::string_view rest = tag.substr(comma + 1);
    while (!rest.empty()) {
      size_t next = rest.find(',');
      if (rest.substr(0, next) == opt) return true;
      if (next == std::string_view::npos) break;
      rest.remove_prefix(next + 1);
    }
    return false;
  }
  constexpr bool OmitEmpty() const { return HasOption("omitempty"); }
  // ",string": numbers and booleans travel as JSON strings.
  constexpr bool AsString() const { return HasOption("string"); }
  // The schema tags embedded:"true" and private:"true" (see above).
  bool Embedded() const { return LookupTag(schema, "embedded") == "true"; }
  bool Private() const { return LookupTag(schema, "private") == "true"; }
  // An embedded field without a JSON name of its own: its record's fields stand in the
  // embedding record's JSON object.
  bool PromotesFields() const { return Embedded() && tag.substr(0, tag.find(',')).empty(); }
};

template <class T, class M>
constexpr Field<T, M> MakeField(M T::*member, std::string_view name, std::string_view tag = {},
                                std::string_view schema = {}) {
  return Field<T, M>{member, name, tag, schema};
}

// A type described with HOV_RECORD.
template <class T>
concept Recorded = requires(const T* p) { HovRecordFields(p); };

// The std::tuple of Field descriptions of T, in declared order.
template <Recorded T>
constexpr auto Fields() {
  return HovRecordFields(static_cast<const T*>(nullptr));
}

template <Recorded T>
inline constexpr size_t kFieldCount = std::tuple_size_v<decltype(Fields<T>())>;

// Calls f(field) for each field description of T, in order.
template <Recorded T, class F>
constexpr void ForEachField(F&& f) {
  std::apply([&](const auto&... field) { (f(field), ...); }, Fields<T>());
}

// The formatter's view of a record; found through the FormatValue that HOV_RECORD declares.
template <Recorded T>
void FormatRecord(strfmt::State& s, const T& v, char verb) {
  const bool sharp = s.sharp_v;
  const bool plus = s.plus_v;
  if (sharp) s.Write(strfmt::TypeName<T>());
  s.WriteByte('{');
  bool first = true;
  ForEachField<T>([&](const auto& field) {
    using M = typename std::remove_cvref_t<decltype(field)>::Type;
    if (!first) s.Write(sharp ? std::string_view(", ") : std::string_view(" "));
    first = false;
    if (sharp || plus) {
      s.Write(field.name);
      s.WriteByte(':');
    }
    s.FormatNested(strfmt::MakeArg<M>(field.Get(v)), static_cast<unsigned char>(verb));
  });
  s.WriteByte('}');
}

// Pointers to records print as "&{...}" at the top level and as their address inside other
// values, nil as "<nil>".
template <Recorded T, class P>
void FormatRecordPointer(strfmt::State& s, const P& p, char verb) {
  const T* raw = std::to_address(p);
  if (raw == nullptr) {
    s.Pad("<nil>");
  } else if (verb == 'p' || s.depth() > 0) {
    s.FormatPointer(raw, static_cast<unsigned char>(verb), strfmt::TypeName<P>());
  } else {
    s.WriteByte('&');
    FormatRecord(s, *raw, verb);
  }
}

}  // namespace hov::record

#define HOV_RECORD_FIELD_I(Type, Member, ...) \
  ::hov::record::MakeField(&Type::Member, #Member __VA_OPT__(, ) __VA_ARGS__)
#define HOV_RECORD_FIELD_X(...) HOV_RECORD_FIELD_I(__VA_ARGS__)
#define HOV_RECORD_FIELD_(Type, entry) HOV_RECORD_FIELD_X(Type, HOV_PP_UNPAREN entry)

#define HOV_RECORD(Type, ...)                                                            \
  [[maybe_unused]] inline constexpr auto HovRecordFields(const Type*) {                  \
    return std::make_tuple(HOV_PP_FOR_EACH(HOV_RECORD_FIELD_, Type, __VA_ARGS__));       \
  }                                                                                      \
  [[maybe_unused]] inline void FormatValue(::hov::strfmt::State& hov_record_state,       \
                                           const Type& hov_record_value, char hov_verb) { \
    ::hov::record::FormatRecord(hov_record_state, hov_record_value, hov_verb);           \
  }                                                                                      \
  [[maybe_unused]] inline void FormatValue(::hov::strfmt::State& hov_record_state,       \
                                           const Type* const& hov_record_ptr, char hov_verb) { \
    ::hov::record::FormatRecordPointer<Type>(hov_record_state, hov_record_ptr, hov_verb); \
  }                                                                                      \
  [[maybe_unused]] inline void FormatValue(::hov::strfmt::State& hov_record_state,       \
                                           const ::std::shared_ptr<Type>& hov_record_ptr, \
                                           char hov_verb) {                              \
    ::hov::record::FormatRecordPointer<Type>(hov_record_state, hov_record_ptr, hov_verb); \
  }                                                                                      \
  [[maybe_unused]] inline void FormatValue(::hov::strfmt::State& hov_record_state,       \
                                           const ::std::shared_ptr<const Type>& hov_record_ptr, \
                                           char hov_verb) {                              \
    ::hov::record::FormatRecordPointer<Type>(hov_record_state, hov_record_ptr, hov_verb); \
  }                                                                                      \
  static_assert(true, "")
