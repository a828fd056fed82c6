// Blanks the fields of a protobuf message that may carry personal data. The walk visits every
// populated field, recursively through sub-messages, lists of messages and map values, asks a
// field sanitiser about each and clears what it selects. Sanitisers decide from the data-policy
// annotations of the schema (annotations.h) and from a context that a qualifier on an outer
// field hands down to every field below it.
#pragma once

#include <initializer_list>
#include <vector>

namespace google::protobuf {
class FieldDescriptor;
class Message;
}  // namespace google::protobuf

namespace hov::protosanitizer {

// What a field inherits from the fields above it. The zero value has every flag false.
struct FieldSanitizationContext {
  bool is_non_user_location = false;
  bool is_precise_location = false;
  bool has_location_qualifier = false;
  bool is_quasi_identifier = false;

  bool IsNonUserLocation() const { return is_non_user_location; }
  bool IsPreciseLocation() const { return is_precise_location; }
  bool HasLocationQualifier() const { return has_location_qualifier; }
  bool IsQuasiIdentifier() const { return is_quasi_identifier; }

  // The context below `field`: this one's flags, with those the field's location qualifier and
  // qualifier set explicitly replaced. A null field gives this context unchanged.
  FieldSanitizationContext ChildContext(const google::protobuf::FieldDescriptor* field) const;

  friend bool operator==(const FieldSanitizationContext&,
                         const FieldSanitizationContext&) = default;
};

class FieldSanitizer {
 public:
  virtual ~FieldSanitizer() = default;
  // Whether `field` of `msg` must be cleared.
  virtual bool ShouldSanitizeField(const google::protobuf::Message& msg,
                                   const google::protobuf::FieldDescriptor* field) const = 0;
};

class ContextualFieldSanitizer : public FieldSanitizer {
 public:
  // The same decision with the context the walk carried down to the field.
  virtual bool ShouldSanitizeFieldWithContext(const google::protobuf::Message& msg,
                                              const google::protobuf::FieldDescriptor* field,
                                              const FieldSanitizationContext& ctx) const = 0;
  // Computes the field's own context from the zero context.
  bool ShouldSanitizeField(const google::protobuf::Message& msg,
                           const google::protobuf::FieldDescriptor* field) const override;
};

// The sanitiser's contextual decision when it has one, else its plain one.
bool Decide(const FieldSanitizer& s, const google::protobuf::Message& msg,
            const google::protobuf::FieldDescriptor* field, const FieldSanitizationContext& ctx);

// Selects a field when one of its semantic types is at least as sensitive as `baseline`, or is
// unknown to the mapping. A quasi-identifier context lowers identifying types to high entropy.
class SensitivityBasedFieldSanitizer : public ContextualFieldSanitizer {
 public:
  explicit SensitivityBasedFieldSanitizer(int baseline) : baseline_(baseline) {}
  using ContextualFieldSanitizer::ShouldSanitizeField;
  bool ShouldSanitizeFieldWithContext(const google::protobuf::Message& msg,
                                      const google::protobuf::FieldDescriptor* field,
                                      const FieldSanitizationContext& ctx) const override;

 private:
  int baseline_;
};

// Selects precise locations of the user.
class PreciseUserLocationFieldSanitizer : public ContextualFieldSanitizer {
 public:
  using ContextualFieldSanitizer::ShouldSanitizeField;
  bool ShouldSanitizeFieldWithContext(const google::protobuf::Message&,
                                      const google::protobuf::FieldDescriptor*,
                                      const FieldSanitizationContext& ctx) const override {
    return ctx.is_precise_location && !ctx.is_non_user_location;
  }
};

// Selects every location of the user.
class UserLocationFieldSanitizer : public ContextualFieldSanitizer {
 public:
  using ContextualFieldSanitizer::ShouldSanitizeField;
  bool ShouldSanitizeFieldWithContext(const google::protobuf::Message&,
                                      const google::protobuf::FieldDescriptor*,
                                      const FieldSanitizationContext& ctx) const override {
    return ctx.has_location_qualifier && !ctx.is_non_user_location;
  }
};

// Selects a field when any member does, asking them in order. Members are borrowed.
class AggregatedSanitizer : public ContextualFieldSanitizer {
 public:
  AggregatedSanitizer(std::initializer_list<const FieldSanitizer*> members)
      : members_(members) {}
  using ContextualFieldSanitizer::ShouldSanitizeField;
  bool ShouldSanitizeFieldWithContext(const google::protobuf::Message& msg,
                                      const google::protobuf::FieldDescriptor* field,
                                      const FieldSanitizationContext& ctx) const override;

 private:
  std::vector<const FieldSanitizer*> members_;
};

// The ready-made levels, built on first use and shared read-only. Level 1 removes personally
// identifying fields; level 2 also possibly identifying ones and precise user locations;
// level 3 also high-entropy fields and every user location.
const ContextualFieldSanitizer& Level1FieldSanitizer();
const ContextualFieldSanitizer& Level2FieldSanitizer();
const ContextualFieldSanitizer& Level3FieldSanitizer();

// Sanitises `msg` in place from the zero context. A null message is ignored. Reports nothing.
void SanitizeMessage(google::protobuf::Message* msg, const FieldSanitizer& sanitizer);

}  // namespace hov::protosanitizer
