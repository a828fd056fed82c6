// The verbose (%+v) form of an error: the message, then each layer in walk order with its
// detail lines and stack, then the layers' types.
#include "base/errors/errors.h"

namespace hov {
namespace {

class CollectPrinter final : public LayerPrinter {
 public:
  void Print(std::string_view text) override { text_.append(text); }
  bool Detail() const override { return true; }
  std::string& text() { return text_; }

 private:
  std::string text_;
};

void AppendIndented(std::string& out, std::string_view text) {
  while (true) {
    size_t nl = text.find('\n');
    out += "  | ";
    out.append(text.substr(0, nl));
    out.push_back('\n');
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
}

}  // namespace

std::string Verbose(const Error& err) {
  if (!err) return "<nil>";
  std::string out = err.Message();
  out.push_back('\n');
  std::string types = "Error types:";
  int n = 0;
  Walk(err, [&](const Error& e) {
    ++n;
    const ErrorNode* node = e.node();
    out += n == 1 ? Sprintf("(%d)", n) : Sprintf("Wraps: (%d)", n);
    CollectPrinter p;
    node->FormatLayer(p);
    std::string& detail = p.text();
    if (!detail.empty()) {
      size_t nl = detail.find('\n');
      out.push_back(' ');
      out.append(detail, 0, nl);
      out.push_back('\n');
      if (nl != std::string::npos) AppendIndented(out, std::string_view(detail).substr(nl + 1));
    } else {
      out.push_back('\n');
    }
    if (const errors::StackTrace* st = node->Stack(); st != nullptr) {
      const std::source_location& loc = st->location();
      std::vector<errors::StackTrace::Frame> frames = st->Frames();
      out += "  | -- stack trace:\n";
      // The recorded source location stands in when symbols are missing.
      if (frames.empty() || frames.front().file.empty()) {
        out += Sprintf("  | %s\n  |     %s:%d\n", loc.function_name(), loc.file_name(),
                       static_cast<int>(loc.line()));
      }
      for (const errors::StackTrace::Frame& f : frames) {
        out += Sprintf("  | %s\n  |     %s:%d\n", f.function.empty() ? "?" : f.function,
                       f.file.empty() ? "?" : f.file, f.line);
      }
    }
    types += Sprintf(" (%d) *%s", n, strfmt::TypeNameOf(typeid(*node)));
    return true;
  });
  out += types;
  return out;
}

}  // namespace hov
