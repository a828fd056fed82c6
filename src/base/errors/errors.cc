#include "base/errors/errors.h"

#include <vector>

#include "absl/container/inlined_vector.h"
#include "base/errors/panic.h"

namespace hov {

std::span<const Error> ErrorNode::Causes() const { return {}; }
bool ErrorNode::Is(const ErrorNode&) const { return false; }
void ErrorNode::FormatLayer(LayerPrinter& p) const {
  if (Causes().empty()) p.Print(Message());
}
const errors::StackTrace* ErrorNode::Stack() const { return nullptr; }

namespace {

// errors.New and the plain result of Errorf without %w.
class TextError final : public ErrorNode {
 public:
  explicit TextError(std::string text) : text_(std::move(text)) {}
  std::string Message() const override { return text_; }

 private:
  std::string text_;
};

// Errorf with one %w.
class WrapError final : public ErrorNode {
 public:
  WrapError(std::string msg, Error cause) : msg_(std::move(msg)), cause_(std::move(cause)) {}
  std::string Message() const override { return msg_; }
  std::span<const Error> Causes() const override {
    return cause_ ? std::span<const Error>(&cause_, 1) : std::span<const Error>();
  }
  void FormatLayer(LayerPrinter& p) const override { p.Print(msg_); }

 private:
  std::string msg_;
  Error cause_;
};

// Errorf with several %w.
class WrapErrors final : public ErrorNode {
 public:
  WrapErrors(std::string msg, std::vector<Error> causes)
      : msg_(std::move(msg)), causes_(std::move(causes)) {}
  std::string Message() const override { return msg_; }
  std::span<const Error> Causes() const override { return causes_; }
  void FormatLayer(LayerPrinter& p) const override { p.Print(msg_); }

 private:
  std::string msg_;
  std::vector<Error> causes_;
};

// errors.Join.
class JoinError final : public ErrorNode {
 public:
  explicit JoinError(std::vector<Error> errs) : errs_(std::move(errs)) {}
  std::string Message() const override {
    std::string out;
    for (size_t i = 0; i < errs_.size(); ++i) {
      if (i > 0) out.push_back('\n');
      out += errs_[i].Message();
    }
    return out;
  }
  std::span<const Error> Causes() const override { return errs_; }

 private:
  std::vector<Error> errs_;
};

}  // namespace

Error New(std::string_view text) { return MakeError<TextError>(std::string(text)); }

namespace errors_internal {

Error MakeErrorf(std::string message, std::span<const FmtArg> args, std::span<const int> wrapped) {
  // Causes in argument order, each argument once, nil errors skipped (as Go does).
  std::vector<int> idx(wrapped.begin(), wrapped.end());
  std::sort(idx.begin(), idx.end());
  idx.erase(std::unique(idx.begin(), idx.end()), idx.end());
  if (idx.empty()) return MakeError<TextError>(std::move(message));
  if (idx.size() == 1) {
    const FmtArg& a = args[idx[0]];
    return MakeError<WrapError>(std::move(message), Error::Retain(a.vtable->as_error(a.value)));
  }
  std::vector<Error> causes;
  causes.reserve(idx.size());
  for (int i : idx) {
    const ErrorNode* n = args[i].vtable->as_error(args[i].value);
    if (n != nullptr) causes.push_back(Error::Retain(n));
  }
  return MakeError<WrapErrors>(std::move(message), std::move(causes));
}

Error NilResultError() {
  static const Error* e = new Error(New("hov: Result made from a nil error"));
  return *e;
}

void BadResultAccess(const Error& e) {
  throw Panic("value of a failed Result: " + e.Message(), 1);
}

}  // namespace errors_internal

Error Join(std::span<const Error> errs) {
  std::vector<Error> kept;
  for (const Error& e : errs) {
    if (e) kept.push_back(e);
  }
  if (kept.empty()) return nullptr;
  return MakeError<JoinError>(std::move(kept));
}

void Walk(const Error& err, absl::FunctionRef<bool(const Error&)> visit) {
  if (!err) return;
  absl::InlinedVector<const Error*, 16> stack;
  stack.push_back(&err);
  while (!stack.empty()) {
    const Error* e = stack.back();
    stack.pop_back();
    if (!visit(*e)) return;
    std::span<const Error> causes = e->node()->Causes();
    for (size_t i = causes.size(); i > 0; --i) {
      if (causes[i - 1]) stack.push_back(&causes[i - 1]);
    }
  }
}

bool Is(const Error& err, const Error& target) {
  if (!err || !target) return err == target;
  bool found = false;
  Walk(err, [&](const Error& e) {
    found = e == target || e.node()->Is(*target.node());
    return !found;
  });
  return found;
}

Error Unwrap(const Error& err) {
  if (!err) return nullptr;
  std::span<const Error> causes = err.node()->Causes();
  return causes.empty() ? Error() : causes.front();
}

void FormatValue(strfmt::State& s, const Error& err, char verb) {
  if (!err) {
    if (verb == 'v') return s.Pad("<nil>");
    return s.BadVerb(static_cast<unsigned char>(verb));
  }
  switch (verb) {
    case 'v':
      if (s.plus_v) return s.Pad(Verbose(err));
      if (s.sharp_v) {
        // Go syntax is not meaningful for our nodes; show the type and the quoted message.
        std::string t = "&" + strfmt::TypeNameOf(typeid(*err.node())) + "{" +
                        strfmt::Quote(err.Message()) + "}";
        return s.Pad(t);
      }
      return s.FormatString(err.Message(), 's');
    case 's':
    case 'q':
    case 'x':
    case 'X':
      return s.FormatString(err.Message(), static_cast<unsigned char>(verb));
    default:
      s.BadVerb(static_cast<unsigned char>(verb));
  }
}

void FormatValue(strfmt::State& s, const ErrorRef& err, char verb) {
  FormatValue(s, Error(err), verb);
}

}  // namespace hov
