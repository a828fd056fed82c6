#include "base/flag/flag.h"

#include <unistd.h>

#include "base/errors/errors.h"
#include "base/errors/panic.h"
#include "base/exit/exit.h"
#include "base/flag/help.h"
#include "base/flag/values.h"
#include "base/importpath/importpath.h"
#include "base/io/io.h"
#include "base/strfmt/strfmt.h"
#include "base/taskstatus/taskstatus.h"

namespace hov::flag {
namespace {

constexpr std::string_view kUndefokUsage =
    "comma-separated list of flag names that it is OK to specify on the command line even if "
    "the program does not define a flag with that name.  IMPORTANT: flags in this list that have "
    "arguments MUST use the flag=value format";

// The process's arguments as the C runtime handed them to the initialisers. glibc passes
// (argc, argv, envp) to every initialiser; the high priority runs this before any module's
// flag definitions, so the command-line set can carry the program path as its name.
int g_argc = 0;
char** g_argv = nullptr;

__attribute__((constructor(101))) void CaptureProcessArgs(int argc, char** argv, char**) {
  g_argc = argc;
  g_argv = argv;
}

// "^main(\..+)?$" without a regular-expression engine: "." does not match a line feed.
bool IsMainModule(std::string_view path) {
  if (path == "main") return true;
  return path.size() > 5 && path.starts_with("main.") &&
         path.substr(5).find('\n') == std::string_view::npos;
}

// The entry module may define "v" and "version" a second time on the command-line set.
bool RedefinitionAllowed(std::string_view name, std::string_view import_path) {
  return (name == "v" || name == "version") && import_path == "main";
}

io::Writer& Stderr() {
  static io::FdWriter* w = new io::FdWriter(2, "/dev/stderr");
  return *w;
}

// Unset: the default usage text.
constinit Hook<void()> g_usage;

bool g_parse_called = false;
bool g_only_check_args = false;

}  // namespace

// ---------------------------------------------------------------------------------------------
// FlagSet

FlagSet::FlagSet(std::string name, ErrorHandling error_handling)
    : name_(std::move(name)), error_handling_(error_handling) {}

FlagSet::~FlagSet() = default;

std::unique_ptr<FlagSet> NewFlagSet(std::string name, ErrorHandling error_handling) {
  return std::make_unique<FlagSet>(std::move(name), error_handling);
}

void FlagSet::Init(std::string name, ErrorHandling error_handling) {
  name_ = std::move(name);
  error_handling_ = error_handling;
}

io::Writer& FlagSet::Output() const { return output_ != nullptr ? *output_ : Stderr(); }

std::span<const std::string> FlagSet::Args() const {
  return std::span<const std::string>(args_).subspan(args_pos_);
}

std::string FlagSet::Arg(size_t i) const {
  auto args = Args();
  return i < args.size() ? args[i] : std::string();
}

void FlagSet::Declare(std::unique_ptr<Value> owned, Value* value, std::string_view name,
                      std::string_view usage, const Loc& loc) {
  if (owned != nullptr) {
    value = owned.get();
    owned_.push_back(std::shared_ptr<Value>(std::move(owned)));
  }
  Flag f;
  f.Name = std::string(name);
  f.Usage = std::string(usage);
  f.Value = value;
  f.ImportPath = importpath::ImportPath(loc);
  f.Metadata.registering_function = importpath::FunctionName(loc);
  f.Important = IsMainModule(f.ImportPath);
  f.def_value = value->String();
  Install(std::move(f));
}

Flag* FlagSet::Install(Flag flag) {
  auto it = formal_.find(flag.Name);
  if (it != formal_.end()) {
    bool command_line = this == &CommandLine();
    if (!command_line || !RedefinitionAllowed(flag.Name, flag.ImportPath)) {
      // The entry module's definition of an allowed name wins whichever arrives first.
      if (command_line && RedefinitionAllowed(flag.Name, it->second->ImportPath)) {
        return it->second.get();
      }
      std::string msg = Sprintf("%s flag redefined: %s first defined at: %q redefined at: %q",
                                name_, flag.Name, it->second->ImportPath, flag.ImportPath);
      (void)Output().Write(msg + "\n");
      throw Panic(msg);
    }
    // Keep pointers handed out by Lookup valid: replace the record in place.
    *it->second = std::move(flag);
    if (auto a = actual_.find(it->first); a != actual_.end()) actual_.erase(a);
    return it->second.get();
  }
  std::string name = flag.Name;
  auto [ins, ok] = formal_.emplace(std::move(name), std::make_unique<Flag>(std::move(flag)));
  return ins->second.get();
}

template <class T, class Kind>
void FlagSet::DefineVar(FlagVar<T>* p, std::string_view name, T def, std::string_view usage,
                        const Loc& loc) {
  p->Store(std::move(def));
  Declare(std::make_unique<Kind>(p), nullptr, name, usage, loc);
}

template <class T, class Kind>
FlagVar<T>* FlagSet::NewVar(std::string_view name, T def, std::string_view usage,
                            const Loc& loc) {
  auto storage = std::make_shared<FlagVar<T>>();
  FlagVar<T>* p = storage.get();
  owned_.push_back(std::move(storage));
  DefineVar<T, Kind>(p, name, std::move(def), usage, loc);
  return p;
}

namespace {
// Kinds whose constructor takes a type description.
template <const char* kType>
struct IntKind : internal::IntValue {
  explicit IntKind(FlagVar<int64_t>* p) : internal::IntValue(p, kType) {}
};
template <const char* kType>
struct UintKind : internal::UintValue {
  explicit UintKind(FlagVar<uint64_t>* p) : internal::UintValue(p, kType) {}
};
constexpr char kInt[] = "int";
constexpr char kInt64[] = "int64";
constexpr char kUint[] = "uint";
constexpr char kUint64[] = "uint64";
}  // namespace

FlagVar<bool>* FlagSet::Bool(std::string_view name, bool def, std::string_view usage, Loc loc) {
  return NewVar<bool, internal::BoolValue>(name, def, usage, loc);
}
void FlagSet::BoolVar(FlagVar<bool>* p, std::string_view name, bool def, std::string_view usage,
                      Loc loc) {
  DefineVar<bool, internal::BoolValue>(p, name, def, usage, loc);
}
FlagVar<int64_t>* FlagSet::Int(std::string_view name, int64_t def, std::string_view usage,
                               Loc loc) {
  return NewVar<int64_t, IntKind<kInt>>(name, def, usage, loc);
}
void FlagSet::IntVar(FlagVar<int64_t>* p, std::string_view name, int64_t def,
                     std::string_view usage, Loc loc) {
  DefineVar<int64_t, IntKind<kInt>>(p, name, def, usage, loc);
}
FlagVar<int64_t>* FlagSet::Int64(std::string_view name, int64_t def, std::string_view usage,
                                 Loc loc) {
  return NewVar<int64_t, IntKind<kInt64>>(name, def, usage, loc);
}
void FlagSet::Int64Var(FlagVar<int64_t>* p, std::string_view name, int64_t def,
                       std::string_view usage, Loc loc) {
  DefineVar<int64_t, IntKind<kInt64>>(p, name, def, usage, loc);
}
FlagVar<uint64_t>* FlagSet::Uint(std::string_view name, uint64_t def, std::string_view usage,
                                 Loc loc) {
  return NewVar<uint64_t, UintKind<kUint>>(name, def, usage, loc);
}
void FlagSet::UintVar(FlagVar<uint64_t>* p, std::string_view name, uint64_t def,
                      std::string_view usage, Loc loc) {
  DefineVar<uint64_t, UintKind<kUint>>(p, name, def, usage, loc);
}
FlagVar<uint64_t>* FlagSet::Uint64(std::string_view name, uint64_t def, std::string_view usage,
                                   Loc loc) {
  return NewVar<uint64_t, UintKind<kUint64>>(name, def, usage, loc);
}
void FlagSet::Uint64Var(FlagVar<uint64_t>* p, std::string_view name, uint64_t def,
                        std::string_view usage, Loc loc) {
  DefineVar<uint64_t, UintKind<kUint64>>(p, name, def, usage, loc);
}
FlagVar<double>* FlagSet::Float64(std::string_view name, double def, std::string_view usage,
                                  Loc loc) {
  return NewVar<double, internal::Float64Value>(name, def, usage, loc);
}
void FlagSet::Float64Var(FlagVar<double>* p, std::string_view name, double def,
                         std::string_view usage, Loc loc) {
  DefineVar<double, internal::Float64Value>(p, name, def, usage, loc);
}
FlagVar<std::string>* FlagSet::String(std::string_view name, std::string_view def,
                                      std::string_view usage, Loc loc) {
  return NewVar<std::string, internal::StringValue>(name, std::string(def), usage, loc);
}
void FlagSet::StringVar(FlagVar<std::string>* p, std::string_view name, std::string_view def,
                        std::string_view usage, Loc loc) {
  DefineVar<std::string, internal::StringValue>(p, name, std::string(def), usage, loc);
}
FlagVar<absl::Duration>* FlagSet::Duration(std::string_view name, absl::Duration def,
                                           std::string_view usage, Loc loc) {
  return NewVar<absl::Duration, internal::DurationValue>(name, def, usage, loc);
}
void FlagSet::DurationVar(FlagVar<absl::Duration>* p, std::string_view name, absl::Duration def,
                          std::string_view usage, Loc loc) {
  DefineVar<absl::Duration, internal::DurationValue>(p, name, def, usage, loc);
}
FlagVar<std::vector<std::string>>* FlagSet::StringList(std::string_view name,
                                                       std::vector<std::string> def,
                                                       std::string_view usage, Loc loc) {
  return NewVar<std::vector<std::string>, internal::StringListValue>(name, std::move(def), usage,
                                                                     loc);
}
void FlagSet::StringListVar(FlagVar<std::vector<std::string>>* p, std::string_view name,
                            std::vector<std::string> def, std::string_view usage, Loc loc) {
  DefineVar<std::vector<std::string>, internal::StringListValue>(p, name, std::move(def), usage,
                                                                 loc);
}
void FlagSet::Var(Value& value, std::string_view name, std::string_view usage, Loc loc) {
  Declare(nullptr, &value, name, usage, loc);
}
void FlagSet::Var(std::unique_ptr<Value> value, std::string_view name, std::string_view usage,
                  Loc loc) {
  Declare(std::move(value), nullptr, name, usage, loc);
}

Flag* FlagSet::Lookup(std::string_view name) const {
  auto it = formal_.find(name);
  return it == formal_.end() ? nullptr : it->second.get();
}

Error FlagSet::Set(std::string_view name, std::string_view value) {
  auto it = formal_.find(name);
  if (it == formal_.end()) return Errorf("no such flag -%v", name);
  if (Error err = it->second->Value->Set(value)) return err;
  actual_[it->first] = it->second.get();
  return Error();
}

void FlagSet::VisitAll(absl::FunctionRef<void(Flag&)> fn) const {
  for (const auto& [name, f] : formal_) fn(*f);
}

void FlagSet::Visit(absl::FunctionRef<void(Flag&)> fn) const {
  for (const auto& [name, f] : actual_) {
    if (!f->Hidden) fn(*f);
  }
}

bool FlagSet::IsBoolean(std::string_view name) const {
  Flag* f = Lookup(name);
  if (f == nullptr) return false;
  auto* b = dynamic_cast<BoolFlag*>(f->Value);
  return b != nullptr && b->IsBoolFlag();
}

// ---------------------------------------------------------------------------------------------
// Parsing

// The single-flag step and error reporting, with access to the set's state.
class Parser {
 public:
  explicit Parser(FlagSet& fs) : fs_(fs) {}

  enum class Step { kParsed, kDone, kFailed };

  template <class... A>
  Error Fail(strfmt::Format<A...> format, const A&... args) {
    Error err = Errorf(format, args...);
    (void)fs_.Output().Write(err.Message() + "\n");
    RunUsage(fs_);
    return err;
  }

  Step ParseOne(Error& err) {
    std::span<const std::string> rest = fs_.Args();
    if (rest.empty()) return Step::kDone;
    const std::string s = rest[0];
    if (s.size() < 2 || s[0] != '-') return Step::kDone;
    int dashes = 1;
    if (s[1] == '-') {
      ++dashes;
      if (s.size() == 2) {  // "--" ends the flags
        ++fs_.args_pos_;
        return Step::kDone;
      }
    }
    std::string name = s.substr(dashes);
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      err = Fail("bad flag syntax: %s", s);
      return Step::kFailed;
    }
    ++fs_.args_pos_;
    bool has_value = false;
    std::string value;
    if (size_t eq = name.find('=', 1); eq != std::string::npos) {
      value = name.substr(eq + 1);
      has_value = true;
      name.resize(eq);
    }

    Flag* flag = fs_.Lookup(name);
    if (flag == nullptr) {
      if (name == "help") {
        if (!has_value && fs_.NArg() > 0) {
          value = fs_.args_[fs_.args_pos_++];
          has_value = true;
        }
        Help(fs_, has_value, value);  // ends the process
      }
      if (name == "helpxml") {
        if (Error xml_err = fs_.HelpXML()) (void)fs_.Output().Write(xml_err.Message());
        err = ErrHelp;
        return Step::kFailed;
      }
      if (name == "helpfull") {
        fs_.DefaultUsage();
        err = ErrHelp;
        return Step::kFailed;
      }
      if (name == "helpshort") Help(fs_, false, "");  // ends the process
      if (name == "only_check_args") {
        g_only_check_args = true;
        return Step::kParsed;
      }
      if (name.size() >= 3 && name.starts_with("no") && fs_.IsBoolean(name.substr(2))) {
        name = name.substr(2);
        flag = fs_.Lookup(name);
        has_value = true;
        value = "false";
      } else {
        fs_.undefineds_.push_back(name);
        return Step::kParsed;
      }
    }

    if (fs_.IsBoolean(name)) {
      if (has_value) {
        if (Error e = flag->Value->Set(value)) {
          err = Fail("invalid boolean value %q for  -%s: %v", value, name, e);
          return Step::kFailed;
        }
      } else if (Error e = flag->Value->Set("true")) {
        err = Fail("invalid boolean flag %s: %v", name, e);
        return Step::kFailed;
      }
    } else {
      if (!has_value && fs_.NArg() > 0) {
        value = fs_.args_[fs_.args_pos_++];
        has_value = true;
      }
      if (!has_value) {
        err = Fail("flag needs an argument: -%s", name);
        return Step::kFailed;
      }
      if (Error e = flag->Value->Set(value)) {
        err = Fail("invalid value %q for flag -%s: %v", value, name, e);
        return Step::kFailed;
      }
    }
    fs_.actual_[flag->Name] = flag;
    return Step::kParsed;
  }

  Error HandleError(Error err) {
    switch (fs_.error_handling_) {
      case ContinueOnError:
        return err;
      case ExitOnError:
        if (!(ErrHelp == err)) {
          (void)fs_.Output().Write("error during flag parsing, exiting cleanly with status 2...\n");
        }
        taskstatus::SetStatus(err.Message());
        base::Exit(2);
      case PanicOnError:
        throw Panic(err.Message());
    }
    throw Panic(std::string("unknown value of FlagSet.errorHandling"));
  }

  Error Parse(std::vector<std::string> args) {
    fs_.parsed_ = true;
    fs_.args_ = std::move(args);
    fs_.args_pos_ = 0;
    fs_.undefineds_.clear();
    for (;;) {
      Error err;
      Step step = ParseOne(err);
      if (step == Step::kDone) break;
      if (step == Step::kFailed) return HandleError(std::move(err));
    }
    if (!fs_.undefineds_.empty()) {
      std::vector<std::string> tolerated;
      if (Flag* ok = fs_.Lookup("undefok")) {
        FlagAny v = ok->Value->Get();
        if (auto* list = std::get_if<std::vector<std::string>>(&v)) tolerated = std::move(*list);
      }
      std::string text;
      for (const std::string& name : fs_.undefineds_) {
        bool skip = false;
        for (const std::string& e : tolerated) {
          if (name == e || (name.starts_with("no") && std::string_view(name).substr(2) == e)) {
            skip = true;
            break;
          }
        }
        if (!skip) text += " -" + name;
      }
      if (!text.empty()) return HandleError(Fail("flags provided but not defined:%s", text));
    }
    if (g_only_check_args) base::Exit(0);
    return Error();
  }

 private:
  FlagSet& fs_;
};

Error FlagSet::Parse(std::vector<std::string> args) { return Parser(*this).Parse(std::move(args)); }

// ---------------------------------------------------------------------------------------------
// The command-line set

FlagSet& CommandLine() {
  static FlagSet* set = [] {
    auto* fs = new FlagSet(g_argc > 0 && g_argv != nullptr ? g_argv[0] : "", ExitOnError);
    fs->StringList("undefok", {}, kUndefokUsage);
    return fs;
  }();
  return *set;
}

std::vector<std::string>& ProcessArgs() {
  static std::vector<std::string>* args = [] {
    auto* v = new std::vector<std::string>();
    // Stop at a null entry too: code that rewrites argv in place may shorten it.
    for (int i = 0; i < g_argc && g_argv != nullptr && g_argv[i] != nullptr; ++i) {
      v->emplace_back(g_argv[i]);
    }
    return v;
  }();
  return *args;
}

void Parse() {
  if (g_parse_called) {
    throw Panic(std::string(
        "flag.Parse called multiple times (only velmar.Init should call flag.Parse)"));
  }
  g_parse_called = true;
  // No second, platform-level flag registry exists in this build: nothing to import.
  const std::vector<std::string>& args = ProcessArgs();
  std::vector<std::string> rest;
  if (args.size() > 1) rest.assign(args.begin() + 1, args.end());
  (void)CommandLine().Parse(std::move(rest));
}

bool Parsed() { return g_parse_called; }

HookRestorer ReplaceUsage(std::function<void()> fn) { return g_usage.Replace(std::move(fn)); }

void Usage() {
  if (g_usage.IsSet()) {
    g_usage();
  } else {
    DefaultCommandLineUsage();
  }
}

FlagVar<bool>* Bool(std::string_view name, bool def, std::string_view usage, Loc loc) {
  return CommandLine().Bool(name, def, usage, loc);
}
FlagVar<int64_t>* Int(std::string_view name, int64_t def, std::string_view usage, Loc loc) {
  return CommandLine().Int(name, def, usage, loc);
}
FlagVar<int64_t>* Int64(std::string_view name, int64_t def, std::string_view usage, Loc loc) {
  return CommandLine().Int64(name, def, usage, loc);
}
FlagVar<uint64_t>* Uint(std::string_view name, uint64_t def, std::string_view usage, Loc loc) {
  return CommandLine().Uint(name, def, usage, loc);
}
FlagVar<uint64_t>* Uint64(std::string_view name, uint64_t def, std::string_view usage, Loc loc) {
  return CommandLine().Uint64(name, def, usage, loc);
}
FlagVar<double>* Float64(std::string_view name, double def, std::string_view usage, Loc loc) {
  return CommandLine().Float64(name, def, usage, loc);
}
FlagVar<std::string>* String(std::string_view name, std::string_view def, std::string_view usage,
                             Loc loc) {
  return CommandLine().String(name, def, usage, loc);
}
FlagVar<absl::Duration>* Duration(std::string_view name, absl::Duration def,
                                  std::string_view usage, Loc loc) {
  return CommandLine().Duration(name, def, usage, loc);
}
FlagVar<std::vector<std::string>>* StringList(std::string_view name, std::vector<std::string> def,
                                              std::string_view usage, Loc loc) {
  return CommandLine().StringList(name, std::move(def), usage, loc);
}
void Var(Value& value, std::string_view name, std::string_view usage, Loc loc) {
  CommandLine().Var(value, name, usage, loc);
}
Flag* Lookup(std::string_view name) { return CommandLine().Lookup(name); }
Error Set(std::string_view name, std::string_view value) {
  return CommandLine().Set(name, value);
}
void Visit(absl::FunctionRef<void(Flag&)> fn) { CommandLine().Visit(fn); }
void VisitAll(absl::FunctionRef<void(Flag&)> fn) { CommandLine().VisitAll(fn); }
std::span<const std::string> Args() { return CommandLine().Args(); }
size_t NArg() { return CommandLine().NArg(); }
std::string Arg(size_t i) { return CommandLine().Arg(i); }
void PrintDefaults() { CommandLine().PrintDefaults(); }
void PrintDefaultsFiltered(const FlagFilter& filter) {
  CommandLine().PrintDefaultsFiltered(filter);
}

}  // namespace hov::flag
