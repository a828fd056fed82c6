#pragma once

// The built-in value kinds. Each holds a pointer to storage owned by whoever defined the flag.

#include <string>
#include <string_view>

#include "base/flag/flag.h"

namespace hov::flag::internal {

class BoolValue final : public Value, public BoolFlag, public TypeDescribed {
 public:
  explicit BoolValue(FlagVar<bool>* p) : p_(p) {}
  FlagAny Get() const override { return p_->Get(); }
  Error Set(std::string_view text) override;
  std::string String() const override { return p_->Get() ? "true" : "false"; }
  bool IsBoolFlag() const override { return true; }
  std::string TypeDescription() const override { return "bool"; }

 private:
  FlagVar<bool>* p_;
};

// Signed integers; `int` and `int64` differ only in their type description.
class IntValue : public Value, public TypeDescribed {
 public:
  IntValue(FlagVar<int64_t>* p, const char* type) : p_(p), type_(type) {}
  FlagAny Get() const override { return p_->Get(); }
  Error Set(std::string_view text) override;
  std::string String() const override { return std::to_string(p_->Get()); }
  std::string TypeDescription() const override { return type_; }

 private:
  FlagVar<int64_t>* p_;
  const char* type_;
};

class UintValue : public Value, public TypeDescribed {
 public:
  UintValue(FlagVar<uint64_t>* p, const char* type) : p_(p), type_(type) {}
  FlagAny Get() const override { return p_->Get(); }
  Error Set(std::string_view text) override;
  std::string String() const override { return std::to_string(p_->Get()); }
  std::string TypeDescription() const override { return type_; }

 private:
  FlagVar<uint64_t>* p_;
  const char* type_;
};

class Float64Value final : public Value, public TypeDescribed {
 public:
  explicit Float64Value(FlagVar<double>* p) : p_(p) {}
  FlagAny Get() const override { return p_->Get(); }
  Error Set(std::string_view text) override;
  std::string String() const override;
  std::string TypeDescription() const override { return "float64"; }

 private:
  FlagVar<double>* p_;
};

// The text kind; help prints its default quoted.
class StringValue final : public Value, public TypeDescribed {
 public:
  explicit StringValue(FlagVar<std::string>* p) : p_(p) {}
  FlagAny Get() const override { return p_->Get(); }
  Error Set(std::string_view text) override;
  std::string String() const override { return p_->Get(); }
  std::string TypeDescription() const override { return "string"; }

 private:
  FlagVar<std::string>* p_;
};

class DurationValue final : public Value, public TypeDescribed {
 public:
  explicit DurationValue(FlagVar<absl::Duration>* p) : p_(p) {}
  FlagAny Get() const override { return p_->Get(); }
  Error Set(std::string_view text) override;
  std::string String() const override;
  std::string TypeDescription() const override { return "duration"; }

 private:
  FlagVar<absl::Duration>* p_;
};

// Comma-separated list; Set replaces the whole list.
class StringListValue final : public Value, public TypeDescribed {
 public:
  explicit StringListValue(FlagVar<std::vector<std::string>>* p) : p_(p) {}
  FlagAny Get() const override { return p_->Get(); }
  Error Set(std::string_view text) override;
  std::string String() const override;
  std::string TypeDescription() const override { return "comma delimited string"; }

 private:
  FlagVar<std::vector<std::string>>* p_;
};

}  // namespace hov::flag::internal
