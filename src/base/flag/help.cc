#include "base/flag/help.h"

#include "base/errors/errors.h"
#include "base/errors/panic.h"
#include "base/exit/exit.h"
#include "base/flag/values.h"
#include "base/io/io.h"
#include "base/strfmt/strfmt.h"
#include "base/utf8/utf8.h"
#include "re2/re2.h"

namespace hov::flag {

// Access to the print filter while a help request's usage text runs.
struct FlagSetInternals {
  static void SetPrintFilter(FlagSet& fs, FlagFilter f) { fs.print_filter_ = std::move(f); }
};

namespace {

constexpr std::string_view kMainPattern = "^main(\\..+)?$";

io::Writer& StdStream(int fd) {
  static io::FdWriter* out = new io::FdWriter(1, "/dev/stdout");
  static io::FdWriter* err = new io::FdWriter(2, "/dev/stderr");
  return fd == 1 ? *out : *err;
}

void PrintFlag(const FlagSet& fs, const Flag& f) {
  std::string line = dynamic_cast<const internal::StringValue*>(f.Value) != nullptr
                         ? Sprintf("  -%s=%q: %s\n", f.Name, f.def_value, f.Usage)
                         : Sprintf("  -%s=%s: %s\n", f.Name, f.def_value, f.Usage);
  (void)fs.Output().Write(line);
}

bool InXMLCharRange(char32_t r) {
  return r == 0x09 || r == 0x0A || r == 0x0D || (r >= 0x20 && r <= 0xD7FF) ||
         (r >= 0xE000 && r <= 0xFFFD) || (r >= 0x10000 && r <= 0x10FFFF);
}

void AppendElement(std::string& out, std::string_view tag, std::string_view text) {
  out += '<';
  out += tag;
  out += '>';
  out += XMLEscape(text);
  out += "</";
  out += tag;
  out += '>';
}

}  // namespace

std::string XMLEscape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const utf8::Decoded d = utf8::DecodeRune(s.substr(i));
    const char32_t r = d.rune;
    const size_t width = d.size;
    const bool invalid = utf8::IsInvalid(d);
    switch (r) {
      case '"': out += "&#34;"; break;
      case '\'': out += "&#39;"; break;
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '\t': out += "&#x9;"; break;
      case '\n': out += "&#xA;"; break;
      case '\r': out += "&#xD;"; break;
      default:
        if (invalid || !InXMLCharRange(r)) {
          out += "\uFFFD";
        } else {
          out.append(s.substr(i, width));
        }
    }
    i += width;
  }
  return out;
}

void FlagSet::PrintDefaults() const {
  for (const auto& [name, f] : formal_) {
    if (f->Hidden) continue;
    if (print_filter_ && !print_filter_(*f)) continue;
    PrintFlag(*this, *f);
  }
}

void FlagSet::PrintDefaultsFiltered(const FlagFilter& filter) const {
  for (const auto& [name, f] : formal_) {
    if (f->Hidden) continue;
    if (filter ? !filter(*f) : !f->Important) continue;
    PrintFlag(*this, *f);
  }
}

void FlagSet::DefaultUsage() const {
  (void)Output().Write(Sprintf("Usage of %s:\n", name_));
  PrintDefaults();
}

Error FlagSet::HelpXML() const {
  std::string xml = "<AllFlags>";
  const std::vector<std::string>& args = ProcessArgs();
  AppendElement(xml, "program", args.empty() ? std::string_view() : std::string_view(args[0]));
  AppendElement(xml, "usage", "");
  for (const auto& [name, f] : formal_) {
    if (f->Hidden) continue;
    xml += "<flag>";
    AppendElement(xml, "file", f->ImportPath);
    AppendElement(xml, "name", f->Name);
    AppendElement(xml, "meaning", f->Usage);
    AppendElement(xml, "default", f->def_value);
    AppendElement(xml, "current", f->Value != nullptr ? f->Value->String() : f->def_value);
    auto* typed = dynamic_cast<const TypeDescribed*>(f->Value);
    AppendElement(xml, "type", typed != nullptr ? typed->TypeDescription() : std::string());
    xml += "</flag>";
  }
  xml += "</AllFlags>\n";
  io::Writer& w = output_ != nullptr ? *output_ : StdStream(1);
  if (auto r = w.Write(xml); !r.ok()) return r.error();
  return Error();
}

void RunUsage(FlagSet& fs) {
  if (&fs == &CommandLine()) {
    Usage();
  } else if (fs.Usage) {
    fs.Usage();
  } else {
    fs.DefaultUsage();
  }
}

void DefaultCommandLineUsage() {
  FlagSet& cl = CommandLine();
  const std::vector<std::string>& args = ProcessArgs();
  (void)StdStream(2).Write(Sprintf("Usage of %s:\n", args.empty() ? std::string() : args[0]));
  const FlagFilter* filter = cl.PrintFilter();
  cl.PrintDefaultsFiltered(filter != nullptr ? *filter : FlagFilter());
}

void Help(FlagSet& fs, bool has_pattern, std::string_view pattern) {
  RE2::Options opts;
  opts.set_log_errors(false);
  RE2 re(std::string(has_pattern ? pattern : kMainPattern), opts);
  if (!re.ok()) {
    (void)fs.Output().Write(
        Sprintf("flag: error in regular expression for -help: %v\n", re.error()));
    base::Exit(2);
  }
  auto matches = [&re](std::string_view text) {
    return RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), re);
  };
  const FlagFilter filters[] = {
      [has_pattern](const Flag& f) { return !has_pattern && f.Important; },
      [&matches](const Flag& f) { return matches(f.Name); },
      [&matches](const Flag& f) { return matches(f.ImportPath); },
      [&matches](const Flag& f) { return matches(f.Usage); },
  };
  const FlagFilter* chosen = nullptr;
  for (const FlagFilter& filter : filters) {
    bool any = false;
    fs.VisitAll([&](Flag& f) { any = any || (!f.Hidden && filter(f)); });
    if (any) {
      chosen = &filter;
      break;
    }
  }
  if (chosen != nullptr || !has_pattern) {
    FlagSetInternals::SetPrintFilter(fs, chosen != nullptr ? *chosen : FlagFilter());
    RunUsage(fs);
    FlagSetInternals::SetPrintFilter(fs, FlagFilter());
  } else {
    (void)fs.Output().Write(Sprintf("flag: no flags match help pattern %q\n", pattern));
  }
  base::Exit(2);
}

}  // namespace hov::flag
