#include "base/debugging/stacktrace.h"

#include <cxxabi.h>
#include <dwarf.h>
#include <elfutils/libdw.h>
#include <elfutils/libdwfl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <atomic>
#include <mutex>
#include <string_view>

#include "absl/debugging/stacktrace.h"
#include "base/debugging/symbolizer.h"

namespace hov::debugging {
namespace {

// One Dwfl session for the whole process: reporting the modules of a process reads
// /proc/self/maps and opens every ELF file, far too slow to repeat per stack. Modules loaded
// later (dlopen) are picked up by re-reporting when an address falls outside every known module.
class DwflSession {
 public:
  std::mutex mu;

  Dwfl* Get() {
    if (dwfl_ == nullptr) Report();
    return dwfl_;
  }

  // Re-reads the module list; returns false when nothing could be reported.
  bool Report() {
    if (dwfl_ == nullptr) {
      dwfl_ = dwfl_begin(&callbacks_);
      if (dwfl_ == nullptr) return false;
    }
    dwfl_report_begin(dwfl_);
    int rc = dwfl_linux_proc_report(dwfl_, getpid());
    dwfl_report_end(dwfl_, nullptr, nullptr);
    return rc == 0;
  }

 private:
  char* debuginfo_path_ = nullptr;
  Dwfl_Callbacks callbacks_ = {
      .find_elf = dwfl_linux_proc_find_elf,
      .find_debuginfo = dwfl_standard_find_debuginfo,
      .section_address = nullptr,
      .debuginfo_path = &debuginfo_path_,
  };
  Dwfl* dwfl_ = nullptr;
};

// Source names in debug info are repo-relative thanks to the file prefix map, unless the
// compiler saw another spelling of the source path (a compiler cache rewriting absolute paths
// to relative ones, say). This file's own name shows which prefix the build left, so strip it.
std::string_view SourcePrefix() {
  static const std::string_view prefix = [] {
    std::string_view self = __FILE__;
    constexpr std::string_view kSelf = "src/base/debugging/stacktrace.cc";
    if (self.size() >= kSelf.size() && self.substr(self.size() - kSelf.size()) == kSelf) {
      self.remove_suffix(kSelf.size());
      return self;
    }
    return std::string_view();
  }();
  return prefix;
}

std::string RepoRelative(const char* file) {
  std::string_view f = file;
  std::string_view prefix = SourcePrefix();
  if (!prefix.empty() && f.substr(0, prefix.size()) == prefix) f.remove_prefix(prefix.size());
  return std::string(f);
}

DwflSession& Session() {
  static DwflSession* s = new DwflSession();  // never destroyed: stacks may be rendered at exit
  return *s;
}

std::string Demangle(const char* name) {
  if (name == nullptr) return {};
  int status = 0;
  char* out = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  if (status != 0 || out == nullptr) return name;
  std::string s(out);
  std::free(out);
  return s;
}

// The name of a subprogram or inlined-subroutine DIE: the mangled linkage name when there is
// one (it carries the namespaces and classes), else the plain name.
std::string DieFunctionName(Dwarf_Die* die) {
  Dwarf_Attribute attr;
  const char* linkage = nullptr;
  if (dwarf_attr_integrate(die, DW_AT_linkage_name, &attr) != nullptr ||
      dwarf_attr_integrate(die, DW_AT_MIPS_linkage_name, &attr) != nullptr) {
    linkage = dwarf_formstring(&attr);
  }
  if (linkage != nullptr) return Demangle(linkage);
  const char* name = dwarf_diename(die);
  return name != nullptr ? name : "";
}

// File name and line of an inlined call site (the location in the caller).
void CallSite(Dwarf_Die* cudie, Dwarf_Die* inlined, std::string* file, int* line) {
  Dwarf_Attribute attr;
  Dwarf_Word value = 0;
  *line = 0;
  file->clear();
  if (dwarf_formudata(dwarf_attr(inlined, DW_AT_call_line, &attr), &value) == 0) {
    *line = static_cast<int>(value);
  }
  if (dwarf_formudata(dwarf_attr(inlined, DW_AT_call_file, &attr), &value) == 0) {
    Dwarf_Files* files = nullptr;
    size_t nfiles = 0;
    if (dwarf_getsrcfiles(cudie, &files, &nfiles) == 0 && value < nfiles) {
      const char* f = dwarf_filesrc(files, value, nullptr, nullptr);
      if (f != nullptr) *file = RepoRelative(f);
    }
  }
}

// Appends the frames of one code address (innermost inlined call first).
void SymbolizeOne(Dwfl* dwfl, uintptr_t pc, uintptr_t lookup, bool* reported,
                  std::vector<Frame>* out) {
  Dwfl_Module* mod = dwfl_addrmodule(dwfl, lookup);
  if (mod == nullptr && !*reported) {
    // Possibly a module loaded after the last report; re-read the map once per batch.
    *reported = true;
    Session().Report();
    mod = dwfl_addrmodule(dwfl, lookup);
  }
  Frame outer;
  outer.pc = pc;
  if (mod == nullptr) {
    out->push_back(std::move(outer));
    return;
  }
  GElf_Sym sym;
  GElf_Off sym_off = 0;
  const char* symname = dwfl_module_addrinfo(mod, lookup, &sym_off, &sym, nullptr, nullptr,
                                             nullptr);
  if (symname != nullptr) {
    outer.function = Demangle(symname);
    outer.entry = lookup - sym_off;
  }
  if (Dwfl_Line* l = dwfl_module_getsrc(mod, lookup)) {
    int lineno = 0;
    const char* src = dwfl_lineinfo(l, nullptr, &lineno, nullptr, nullptr, nullptr);
    if (src != nullptr) outer.file = RepoRelative(src);
    outer.line = lineno;
  }

  // Inlined calls: the scopes around the address, innermost first. Each inlined subroutine is a
  // frame of its own whose location is the line table's (for the innermost) or the call site
  // recorded on the next inner inlined DIE.
  Dwarf_Addr bias = 0;
  Dwarf_Die* cudie = dwfl_module_addrdie(mod, lookup, &bias);
  Dwarf_Die* scopes = nullptr;
  int nscopes = cudie != nullptr ? dwarf_getscopes(cudie, lookup - bias, &scopes) : 0;
  // dwarf_getscopes continues from an inlined instance into its abstract definition's
  // scopes; the concrete chain of callers comes from dwarf_getscopes_die on the innermost
  // function scope.
  for (int i = 0; i < nscopes; ++i) {
    int tag = dwarf_tag(&scopes[i]);
    if (tag == DW_TAG_inlined_subroutine || tag == DW_TAG_subprogram) {
      Dwarf_Die innermost = scopes[i];
      std::free(scopes);
      scopes = nullptr;
      nscopes = dwarf_getscopes_die(&innermost, &scopes);
      break;
    }
  }
  std::string file = outer.file;
  int line = outer.line;
  for (int i = 0; i < nscopes; ++i) {
    int tag = dwarf_tag(&scopes[i]);
    if (tag == DW_TAG_inlined_subroutine) {
      Frame f;
      f.pc = pc;
      f.inlined = true;
      f.function = DieFunctionName(&scopes[i]);
      f.file = file;
      f.line = line;
      out->push_back(std::move(f));
      CallSite(cudie, &scopes[i], &file, &line);
    } else if (tag == DW_TAG_subprogram) {
      if (outer.function.empty()) {
        outer.function = DieFunctionName(&scopes[i]);
      }
      Dwarf_Addr low = 0;
      if (outer.entry == 0 && dwarf_lowpc(&scopes[i], &low) == 0) outer.entry = low + bias;
      break;
    }
  }
  std::free(scopes);
  outer.file = std::move(file);
  outer.line = line;
  out->push_back(std::move(outer));
}

std::vector<Frame> DwflSymbolize(std::span<void* const> pcs, bool return_addresses) {
  std::vector<Frame> frames;
  frames.reserve(pcs.size());
  DwflSession& s = Session();
  std::lock_guard<std::mutex> lock(s.mu);
  Dwfl* dwfl = s.Get();
  bool reported = false;
  for (void* p : pcs) {
    auto pc = reinterpret_cast<uintptr_t>(p);
    // A return address points past the call; pc-1 is inside the call instruction and so on the
    // caller's line (and inside the right inlined scope).
    uintptr_t lookup = return_addresses && pc > 0 ? pc - 1 : pc;
    if (dwfl == nullptr) {
      Frame f;
      f.pc = pc;
      frames.push_back(std::move(f));
      continue;
    }
    SymbolizeOne(dwfl, pc, lookup, &reported, &frames);
  }
  return frames;
}

constinit Hook<std::vector<Frame>(std::span<void* const>)> g_symbolizer;

}  // namespace

std::vector<Frame> DefaultSymbolizer(std::span<void* const> pcs) {
  return DwflSymbolize(pcs, /*return_addresses=*/true);
}

HookRestorer ReplaceSymbolizer(SymbolizerFn fn) { return g_symbolizer.Replace(std::move(fn)); }

[[gnu::noinline]] int CapturePCsInto(std::span<void*> out, int skip) {
  // absl skips its own frames and, with this skip count, the frame of CapturePCsInto.
  int n = absl::GetStackTrace(out.data(), static_cast<int>(out.size()), skip);
  // A tail call would drop this frame and shift the skip count by one.
  asm volatile("" ::: "memory");
  return n;
}

[[gnu::noinline]] std::vector<void*> CapturePCs(int skip, int max_depth) {
  std::vector<void*> pcs(max_depth > 0 ? max_depth : 0);
  int n = absl::GetStackTrace(pcs.data(), static_cast<int>(pcs.size()), skip);
  pcs.resize(n > 0 ? n : 0);
  return pcs;
}

std::vector<Frame> SymbolizePCs(std::span<void* const> pcs) {
  return g_symbolizer.IsSet() ? g_symbolizer(pcs) : DefaultSymbolizer(pcs);
}

std::vector<Frame> SymbolizeAddress(uintptr_t addr) {
  void* p = reinterpret_cast<void*>(addr);
  return DwflSymbolize(std::span<void* const>(&p, 1), /*return_addresses=*/false);
}

}  // namespace hov::debugging
