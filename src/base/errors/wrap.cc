#include "base/errors/wrap.h"

#include <map>

#include "absl/base/thread_annotations.h"
#include "absl/synchronization/mutex.h"
#include "base/debugging/stacktrace.h"
#include "base/errors/errors.h"

namespace hov::errors {

// Never inlined, so frame counting is exact: the first PC kept belongs to the caller of
// Capture's caller when skip is 1.
[[gnu::noinline]] StackTrace StackTrace::Capture(std::source_location loc, int skip) {
  StackTrace st;
  st.loc_ = loc;
  // +1 skips Capture itself.
  st.depth_ = debugging::CapturePCsInto(std::span<void*>(st.pcs_.data(), kMaxDepth), skip + 1);
  return st;
}

std::vector<StackTrace::Frame> StackTrace::Frames() const {
  std::vector<Frame> out;
  bool leading = true;
  for (debugging::Frame& f : debugging::SymbolizePCs(pcs())) {
    // Newf/Wrapf are inlined into their callers; their own frames are noise.
    if (leading && std::string_view(f.file).ends_with("base/errors/wrap.h")) continue;
    leading = false;
    out.push_back(Frame{std::move(f.function), std::move(f.file), f.line});
  }
  return out;
}

namespace {

class WithStackLayer final : public ErrorNode {
 public:
  WithStackLayer(Error cause, StackTrace st) : cause_(std::move(cause)), stack_(std::move(st)) {}
  std::string Message() const override { return cause_.Message(); }
  std::span<const Error> Causes() const override { return {&cause_, 1}; }
  void FormatLayer(LayerPrinter&) const override {}
  const StackTrace* Stack() const override { return &stack_; }

 private:
  Error cause_;
  StackTrace stack_;
};

class NewfLayer final : public ErrorNode, public SafeDetailer {
 public:
  NewfLayer(std::string msg, std::vector<std::string> safe, std::vector<Error> causes,
            StackTrace st)
      : msg_(std::move(msg)),
        safe_(std::move(safe)),
        causes_(std::move(causes)),
        stack_(std::move(st)) {}
  std::string Message() const override { return msg_; }
  std::span<const Error> Causes() const override { return causes_; }
  void FormatLayer(LayerPrinter& p) const override { p.Print(msg_); }
  const StackTrace* Stack() const override { return &stack_; }
  std::span<const std::string> SafeDetails() const override { return safe_; }

 private:
  std::string msg_;
  std::vector<std::string> safe_;
  std::vector<Error> causes_;
  StackTrace stack_;
};

class WrapfLayer final : public ErrorNode, public SafeDetailer {
 public:
  WrapfLayer(Error cause, std::string prefix, std::vector<std::string> safe, StackTrace st)
      : cause_(std::move(cause)),
        prefix_(std::move(prefix)),
        safe_(std::move(safe)),
        stack_(std::move(st)) {}
  std::string Message() const override {
    if (prefix_.empty()) return cause_.Message();
    return prefix_ + ": " + cause_.Message();
  }
  std::span<const Error> Causes() const override { return {&cause_, 1}; }
  void FormatLayer(LayerPrinter& p) const override { p.Print(prefix_); }
  const StackTrace* Stack() const override { return &stack_; }
  std::span<const std::string> SafeDetails() const override { return safe_; }

 private:
  Error cause_;
  std::string prefix_;
  std::vector<std::string> safe_;
  StackTrace stack_;
};

struct Registry {
  absl::Mutex mu;
  std::map<std::string, Decoder, std::less<>> decoders ABSL_GUARDED_BY(mu);
};
Registry& GetRegistry() {
  static Registry* r = new Registry;
  return *r;
}

}  // namespace

[[gnu::noinline]] Error WithStack(Error err, std::source_location loc) {
  if (!err) return err;
  // skip 1: this function.
  return MakeError<WithStackLayer>(std::move(err), StackTrace::Capture(loc, 1));
}

[[gnu::noinline]] Error WithStackDepth(Error err, int depth, std::source_location loc) {
  if (!err) return err;
  return MakeError<WithStackLayer>(std::move(err), StackTrace::Capture(loc, 1 + depth));
}

namespace internal {

[[gnu::noinline]] Error NewfImpl(std::string msg, std::vector<std::string> safe, std::span<const FmtArg> args,
               std::span<const int> wrapped, std::source_location loc) {
  std::vector<Error> causes;
  std::vector<int> idx(wrapped.begin(), wrapped.end());
  std::sort(idx.begin(), idx.end());
  idx.erase(std::unique(idx.begin(), idx.end()), idx.end());
  for (int i : idx) {
    const ErrorNode* n = args[i].vtable->as_error(args[i].value);
    if (n != nullptr) causes.push_back(Error::Retain(n));
  }
  // skip 1: this function (Newf itself is always inlined into its caller).
  return MakeError<NewfLayer>(std::move(msg), std::move(safe), std::move(causes),
                              StackTrace::Capture(loc, 1));
}

[[gnu::noinline]] Error WrapfImpl(Error cause, std::string prefix, std::vector<std::string> safe,
                std::source_location loc) {
  return MakeError<WrapfLayer>(std::move(cause), std::move(prefix), std::move(safe),
                               StackTrace::Capture(loc, 1));
}

}  // namespace internal

void RegisterDecoder(std::string type_name, Decoder fn) {
  Registry& r = GetRegistry();
  absl::MutexLock l(&r.mu);
  r.decoders[std::move(type_name)] = std::move(fn);
}

Decoder FindDecoder(std::string_view type_name) {
  Registry& r = GetRegistry();
  absl::MutexLock l(&r.mu);
  auto it = r.decoders.find(type_name);
  return it == r.decoders.end() ? Decoder() : it->second;
}

}  // namespace hov::errors
