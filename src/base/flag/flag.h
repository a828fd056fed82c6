#pragma once

// The process's registry of command-line flags.
//
// Every module declares its flags on the process-wide set, `CommandLine()`, while the process
// starts: library modules through `HOV_FLAG_*` globals (static initialisation), the entry
// module as the first step of `main`. The entry operation and the subcommands parse arguments
// with a `FlagSet`. Grammar: one or two dashes; a value after "=" or as the next argument
// (booleans only after "="); "no" prefix for booleans; "--" or the first positional argument
// ends the flags; "undefok" tolerates named undefined flags.
//
// Flag values are read from many tasks and a few (logging's "v", "vmodule") change at run time:
// scalar storage is atomic, texts and lists sit under a mutex; read them with `FlagVar<T>::Get`.
// Defining flags and parsing happen on the main task before other tasks run.

#include <any>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <source_location>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "absl/base/thread_annotations.h"
#include "absl/functional/function_ref.h"
#include "absl/synchronization/mutex.h"
#include "absl/time/time.h"
#include "base/errors/errors.h"
#include "base/hook/hook.h"

namespace hov::io {
class Writer;
}  // namespace hov::io

namespace hov::flag {

// What `Value::Get` yields: nothing, or a typed value (a custom value may choose `std::any`).
using FlagAny = std::variant<std::monostate, bool, int64_t, uint64_t, double, std::string,
                             absl::Duration, std::vector<std::string>, std::any>;

// A flag's value. Built-in kinds hold a pointer to storage owned by whoever defined the flag.
class Value {
 public:
  virtual ~Value() = default;
  virtual FlagAny Get() const = 0;
  virtual Error Set(std::string_view text) = 0;
  virtual std::string String() const = 0;
};

// Capability: a boolean flag takes no separate argument ("-b 1" leaves "1" positional).
class BoolFlag {
 public:
  virtual ~BoolFlag() = default;
  virtual bool IsBoolFlag() const = 0;
};

// Capability: a short type name for the XML help ("bool", "int", "duration", ...).
class TypeDescribed {
 public:
  virtual ~TypeDescribed() = default;
  virtual std::string TypeDescription() const = 0;
};

// Storage of a flag's value, safe to read from any task.
//   T = bool, int64_t, uint64_t, double: atomic;
//   absl::Duration: atomic count of nanoseconds;
//   std::string, std::vector<std::string>: under a mutex.
template <class T>
class FlagVar;

namespace internal {
template <class T>
struct AtomicStore {
  using Rep = T;
  static Rep ToRep(T v) { return v; }
  static T FromRep(Rep r) { return r; }
};
template <>
struct AtomicStore<absl::Duration> {
  using Rep = int64_t;
  static Rep ToRep(absl::Duration d) { return absl::ToInt64Nanoseconds(d); }
  static absl::Duration FromRep(Rep r) { return absl::Nanoseconds(r); }
};
template <class T>
inline constexpr bool kIsLocked =
    std::is_same_v<T, std::string> || std::is_same_v<T, std::vector<std::string>>;
}  // namespace internal

template <class T>
class FlagVar {
 public:
  constexpr FlagVar() = default;
  // Defines a flag with this storage on `CommandLine()`; meant for namespace-scope globals,
  // see HOV_FLAG_*. Out of line below, after FlagSet.
  FlagVar(std::string_view name, T def, std::string_view usage,
          std::source_location loc = std::source_location::current());
  FlagVar(const FlagVar&) = delete;
  FlagVar& operator=(const FlagVar&) = delete;

  T Get() const {
    if constexpr (internal::kIsLocked<T>) {
      absl::MutexLock lock(&mu_);
      return value_;
    } else {
      return internal::AtomicStore<T>::FromRep(value_.load(std::memory_order_relaxed));
    }
  }
  // Stores a value directly (no parsing; the registry does not record it as set).
  void Store(T v) {
    if constexpr (internal::kIsLocked<T>) {
      absl::MutexLock lock(&mu_);
      value_ = std::move(v);
    } else {
      value_.store(internal::AtomicStore<T>::ToRep(v), std::memory_order_relaxed);
    }
  }
  // Appends to a list flag (used by repeatable list kinds).
  void Append(std::string v)
    requires std::is_same_v<T, std::vector<std::string>>
  {
    absl::MutexLock lock(&mu_);
    value_.push_back(std::move(v));
  }

 private:
  struct Empty {};
  using Storage = std::conditional_t<internal::kIsLocked<T>, T,
                                     std::atomic<typename internal::AtomicStore<T>::Rep>>;
  mutable std::conditional_t<internal::kIsLocked<T>, absl::Mutex, Empty> mu_;
  Storage value_{};
};

// Record of the code that defined a flag.
struct Metadata {
  std::string registering_function;  // full function name, e.g. "src/base/log.init"
};

// One defined flag. The record keeps a reference to the value; the defining module owns the
// storage behind it.
struct Flag {
  std::string Name;                 // without dashes
  std::string Usage;                // one-line help text
  ::hov::flag::Value* Value = nullptr;
  std::string def_value;             // String() of the value at definition time
  std::string ImportPath;           // module path of the defining code; "main" for the entry module
  bool Hidden = false;              // left out of help output and of Visit
  bool Important = false;           // ImportPath matches ^main(\..+)?$
  ::hov::flag::Metadata Metadata;
};

// Reaction to a parse error.
enum ErrorHandling : int {
  ContinueOnError = 0,  // return the error
  ExitOnError = 1,      // end the process with status 2
  PanicOnError = 2,     // fatal error that unwinds (hov::Panic)
};

// Returned (or acted on) when a help flag was handled.
HOV_SENTINEL_ERROR(ErrHelp, "flag: help requested");

using FlagFilter = std::function<bool(const Flag&)>;

class FlagSet {
 public:
  FlagSet(std::string name, ErrorHandling error_handling);
  ~FlagSet();
  FlagSet(const FlagSet&) = delete;
  FlagSet& operator=(const FlagSet&) = delete;

  // The set's usage printer; when empty the default usage is used.
  std::function<void()> Usage;

  // Re-initialises name and error handling in place.
  void Init(std::string name, ErrorHandling error_handling);
  const std::string& Name() const { return name_; }
  ErrorHandling GetErrorHandling() const { return error_handling_; }
  void SetErrorHandling(ErrorHandling eh) { error_handling_ = eh; }

  // The writer in effect: the one set, else standard error.
  io::Writer& Output() const;
  // Borrowed; nullptr restores standard error.
  void SetOutput(io::Writer* w) { output_ = w; }
  io::Writer* RawOutput() const { return output_; }

  // Remaining arguments; after Parse, the positional arguments.
  std::span<const std::string> Args() const;
  size_t NArg() const { return Args().size(); }
  // The argument at i, or "" when out of range.
  std::string Arg(size_t i) const;
  bool Parsed() const { return parsed_; }

  // Defining flags. The non-Var forms allocate storage owned by the set; the Var forms take the
  // caller's storage. Both write the default into the storage.
  using Loc = std::source_location;
  FlagVar<bool>* Bool(std::string_view name, bool def, std::string_view usage,
                      Loc loc = Loc::current());
  void BoolVar(FlagVar<bool>* p, std::string_view name, bool def, std::string_view usage,
               Loc loc = Loc::current());
  FlagVar<int64_t>* Int(std::string_view name, int64_t def, std::string_view usage,
                        Loc loc = Loc::current());
  void IntVar(FlagVar<int64_t>* p, std::string_view name, int64_t def, std::string_view usage,
              Loc loc = Loc::current());
  FlagVar<int64_t>* Int64(std::string_view name, int64_t def, std::string_view usage,
                          Loc loc = Loc::current());
  void Int64Var(FlagVar<int64_t>* p, std::string_view name, int64_t def,
                std::string_view usage, Loc loc = Loc::current());
  FlagVar<uint64_t>* Uint(std::string_view name, uint64_t def, std::string_view usage,
                          Loc loc = Loc::current());
  void UintVar(FlagVar<uint64_t>* p, std::string_view name, uint64_t def,
               std::string_view usage, Loc loc = Loc::current());
  FlagVar<uint64_t>* Uint64(std::string_view name, uint64_t def, std::string_view usage,
                            Loc loc = Loc::current());
  void Uint64Var(FlagVar<uint64_t>* p, std::string_view name, uint64_t def,
                 std::string_view usage, Loc loc = Loc::current());
  FlagVar<double>* Float64(std::string_view name, double def, std::string_view usage,
                           Loc loc = Loc::current());
  void Float64Var(FlagVar<double>* p, std::string_view name, double def, std::string_view usage,
                  Loc loc = Loc::current());
  FlagVar<std::string>* String(std::string_view name, std::string_view def,
                               std::string_view usage, Loc loc = Loc::current());
  void StringVar(FlagVar<std::string>* p, std::string_view name, std::string_view def,
                 std::string_view usage, Loc loc = Loc::current());
  FlagVar<absl::Duration>* Duration(std::string_view name, absl::Duration def,
                                    std::string_view usage, Loc loc = Loc::current());
  void DurationVar(FlagVar<absl::Duration>* p, std::string_view name, absl::Duration def,
                   std::string_view usage, Loc loc = Loc::current());
  // Comma-separated list: "a,b" -> {"a","b"}; "" -> {""}.
  FlagVar<std::vector<std::string>>* StringList(std::string_view name,
                                                std::vector<std::string> def,
                                                std::string_view usage, Loc loc = Loc::current());
  void StringListVar(FlagVar<std::vector<std::string>>* p, std::string_view name,
                     std::vector<std::string> def, std::string_view usage,
                     Loc loc = Loc::current());
  // A flag with a caller-provided value: borrowed (must outlive the set) or owned.
  void Var(Value& value, std::string_view name, std::string_view usage, Loc loc = Loc::current());
  void Var(std::unique_ptr<Value> value, std::string_view name, std::string_view usage,
           Loc loc = Loc::current());
  // Installs a ready flag record as is (module path and metadata already filled in); the
  // redefinition rules apply. For bridges that take flags from another registry.
  Flag* Install(Flag flag);

  // The flag or nullptr. Callers may set `Hidden` on the record.
  Flag* Lookup(std::string_view name) const;
  // Sets a defined flag from text and records it as set ("no such flag -%v" when undefined).
  Error Set(std::string_view name, std::string_view value);
  // Every defined flag, hidden ones included, in ascending byte order of names.
  void VisitAll(absl::FunctionRef<void(Flag&)> fn) const;
  // Every flag set by Parse or Set that is not hidden, in ascending byte order of names.
  void Visit(absl::FunctionRef<void(Flag&)> fn) const;
  // The flag exists and its value is a boolean flag.
  bool IsBoolean(std::string_view name) const;

  // Parses arguments (without the program path). Flags parsed before an error keep their values.
  Error Parse(std::vector<std::string> args);

  // --- Help and usage output ---
  // Usage line of every non-hidden flag (passing the print filter while one is set).
  void PrintDefaults() const;
  // Usage lines of non-hidden flags passing `filter`; an empty filter passes Important flags.
  void PrintDefaultsFiltered(const FlagFilter& filter) const;
  // "Usage of <name>:" and PrintDefaults.
  void DefaultUsage() const;
  // Writes the XML listing of every non-hidden flag (to standard output when no output is set).
  Error HelpXML() const;
  // The filter a help request chose, while its usage text runs.
  const FlagFilter* PrintFilter() const { return print_filter_ ? &print_filter_ : nullptr; }

  // Native flags have been merged in.
  bool CFlagsSet() const { return cflags_set_; }
  void SetCFlagsSet(bool v) { cflags_set_ = v; }

 private:
  friend class Parser;
  friend struct FlagSetInternals;

  void Declare(std::unique_ptr<Value> owned, Value* value, std::string_view name,
               std::string_view usage, const Loc& loc);
  template <class T, class Kind>
  FlagVar<T>* NewVar(std::string_view name, T def, std::string_view usage, const Loc& loc);
  template <class T, class Kind>
  void DefineVar(FlagVar<T>* p, std::string_view name, T def, std::string_view usage,
                 const Loc& loc);

  std::string name_;
  bool parsed_ = false;
  std::map<std::string, Flag*, std::less<>> actual_;
  std::map<std::string, std::unique_ptr<Flag>, std::less<>> formal_;
  std::vector<std::string> args_;
  size_t args_pos_ = 0;
  ErrorHandling error_handling_;
  io::Writer* output_ = nullptr;
  std::vector<std::string> undefineds_;
  bool cflags_set_ = false;
  FlagFilter print_filter_;
  // Storage and values the set allocated for its non-Var forms and owned values.
  std::vector<std::shared_ptr<void>> owned_;
};

// Creates a set with that name and error handling and no usage function.
std::unique_ptr<FlagSet> NewFlagSet(std::string name, ErrorHandling error_handling);

// --- The process-wide command-line set ------------------------------------------------------

// Created on first use with the program path as name, ExitOnError, and "undefok" defined.
FlagSet& CommandLine();

// The process's arguments, program path first, captured when the process starts. The entry
// module cuts the list to the program path before the process-wide Parse.
std::vector<std::string>& ProcessArgs();

// Parses ProcessArgs() after the program path into CommandLine(). At most once per process:
// a second call is a fatal error that unwinds.
void Parse();
bool Parsed();

// Replaces the process-wide usage function of CommandLine() until the restorer goes (an empty
// one stands for the default).
HookRestorer ReplaceUsage(std::function<void()> fn);
// Runs the process-wide usage function.
void Usage();

// CommandLine() forms of the FlagSet operations.
using Loc = std::source_location;
FlagVar<bool>* Bool(std::string_view name, bool def, std::string_view usage,
                    Loc loc = Loc::current());
FlagVar<int64_t>* Int(std::string_view name, int64_t def, std::string_view usage,
                      Loc loc = Loc::current());
FlagVar<int64_t>* Int64(std::string_view name, int64_t def, std::string_view usage,
                        Loc loc = Loc::current());
FlagVar<uint64_t>* Uint(std::string_view name, uint64_t def, std::string_view usage,
                        Loc loc = Loc::current());
FlagVar<uint64_t>* Uint64(std::string_view name, uint64_t def, std::string_view usage,
                          Loc loc = Loc::current());
FlagVar<double>* Float64(std::string_view name, double def, std::string_view usage,
                         Loc loc = Loc::current());
FlagVar<std::string>* String(std::string_view name, std::string_view def, std::string_view usage,
                             Loc loc = Loc::current());
FlagVar<absl::Duration>* Duration(std::string_view name, absl::Duration def,
                                  std::string_view usage, Loc loc = Loc::current());
FlagVar<std::vector<std::string>>* StringList(std::string_view name, std::vector<std::string> def,
                                              std::string_view usage, Loc loc = Loc::current());
void Var(Value& value, std::string_view name, std::string_view usage, Loc loc = Loc::current());
Flag* Lookup(std::string_view name);
Error Set(std::string_view name, std::string_view value);
void Visit(absl::FunctionRef<void(Flag&)> fn);
void VisitAll(absl::FunctionRef<void(Flag&)> fn);
std::span<const std::string> Args();
size_t NArg();
std::string Arg(size_t i);
void PrintDefaults();
void PrintDefaultsFiltered(const FlagFilter& filter);


// A flag defined on CommandLine() with a caller-provided value while the process starts.
class Registration {
 public:
  Registration(Value& value, std::string_view name, std::string_view usage,
               std::source_location loc = std::source_location::current()) {
    CommandLine().Var(value, name, usage, loc);
  }
};

template <class T>
FlagVar<T>::FlagVar(std::string_view name, T def, std::string_view usage,
                    std::source_location loc) {
  FlagSet& cl = CommandLine();
  if constexpr (std::is_same_v<T, bool>) {
    cl.BoolVar(this, name, def, usage, loc);
  } else if constexpr (std::is_same_v<T, int64_t>) {
    cl.IntVar(this, name, def, usage, loc);
  } else if constexpr (std::is_same_v<T, uint64_t>) {
    cl.UintVar(this, name, def, usage, loc);
  } else if constexpr (std::is_same_v<T, double>) {
    cl.Float64Var(this, name, def, usage, loc);
  } else if constexpr (std::is_same_v<T, std::string>) {
    cl.StringVar(this, name, def, usage, loc);
  } else if constexpr (std::is_same_v<T, absl::Duration>) {
    cl.DurationVar(this, name, def, usage, loc);
  } else {
    cl.StringListVar(this, name, std::move(def), usage, loc);
  }
}

}  // namespace hov::flag

// Namespace-scope flag definitions on the command-line set, registered while the process
// starts:  HOV_FLAG_BOOL(FLAGS_logtostderr, "logtostderr", false, "log to standard error");
// Read with FLAGS_logtostderr.Get(). Declare in a header with HOV_DECLARE_FLAG(bool, var).
#define HOV_FLAG_BOOL(var, name, def, usage) ::hov::flag::FlagVar<bool> var(name, def, usage)
#define HOV_FLAG_INT(var, name, def, usage) ::hov::flag::FlagVar<int64_t> var(name, def, usage)
#define HOV_FLAG_UINT(var, name, def, usage) ::hov::flag::FlagVar<uint64_t> var(name, def, usage)
#define HOV_FLAG_FLOAT64(var, name, def, usage) ::hov::flag::FlagVar<double> var(name, def, usage)
#define HOV_FLAG_STRING(var, name, def, usage) \
  ::hov::flag::FlagVar<std::string> var(name, def, usage)
#define HOV_FLAG_DURATION(var, name, def, usage) \
  ::hov::flag::FlagVar<absl::Duration> var(name, def, usage)
#define HOV_FLAG_STRING_LIST(var, name, def, usage) \
  ::hov::flag::FlagVar<std::vector<std::string>> var(name, def, usage)
// A flag with a custom Value object (`value` names an object of static storage duration).
#define HOV_FLAG_VAR(var, value, name, usage) \
  static ::hov::flag::Registration var(value, name, usage)
#define HOV_DECLARE_FLAG(type, var) extern ::hov::flag::FlagVar<type> var
