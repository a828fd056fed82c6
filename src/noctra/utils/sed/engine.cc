#include "noctra/utils/sed/engine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <utility>

#include "absl/container/flat_hash_map.h"
#include "base/utf8/utf8.h"
#include "fs/local/beneath.h"
#include "fs/symlink.h"
#include "noctra/utils/sed/compile.h"
#include "re2/re2.h"

namespace hov::sed {

namespace {

// The path the OS will open for `name`: absolute, with every symbolic link resolved as far as
// the path exists (a file `w` creates, or a dangling link, keeps its last component, which is
// then opened without following a link). Empty when the path cannot be resolved.
std::string ResolvePath(std::string_view name) {
  if (name.empty()) return {};
  std::string abs;
  if (name.front() != '/') {
    char* cwd = ::getcwd(nullptr, 0);
    if (cwd == nullptr) return {};
    abs = cwd;
    std::free(cwd);
    abs.push_back('/');
  }
  abs.append(name);
  Result<std::string> resolved = fs::ResolveSymlinkInternal(abs);
  return resolved.ok() ? *std::move(resolved) : std::string();
}

// Opens the regular file at `path`, the link-free path the gate judged, and nothing else: the
// open follows no link at any component, so a directory or file swapped for a link after the
// check fails the open instead of leading elsewhere. O_NONBLOCK keeps a pipe or device from
// blocking the open, and those are then refused: reading them could block or never end,
// writing them could block.
int OpenRegular(const std::string& path, int flags) {
  if (!path.starts_with('/')) return -1;
  const int root = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (root < 0) return -1;
  Result<int> opened =
      fs::local::OpenBeneath(root, std::string_view(path).substr(1), flags | O_NONBLOCK, 0644);
  ::close(root);
  if (!opened.ok()) return -1;
  const int fd = *opened;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Reads an open file whole, at most limit bytes: more than the output may hold is never read
// into memory (the output's size check then ends the run).
bool ReadAll(int fd, uint64_t limit, std::string* out) {
  out->clear();
  std::array<char, 64 * 1024> buf;
  while (out->size() < limit) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(buf.size(), limit - out->size()));
    const ssize_t n = ::read(fd, buf.data(), want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) break;
    out->append(buf.data(), static_cast<size_t>(n));
  }
  return true;
}

// The highest back-reference \1 .. \9 the replacement uses (0 for none).
int MaxGroupRef(std::string_view repl) {
  int max = 0;
  for (size_t i = 0; i + 1 < repl.size(); ++i) {
    if (repl[i] != '\\') continue;
    const char c = repl[++i];
    if (c >= '1' && c <= '9') max = std::max(max, c - '0');
  }
  return max;
}

// Text handled per step of the run's budget: one step per 64 bytes scanned, copied or written.
uint64_t ByteSteps(size_t bytes) { return bytes / 64; }

// Steps for the text one regular-expression search is known to have scanned: one per 16 bytes
// for a small expression, more for a large program, whose matching states cost more to build
// and step through.
uint64_t RegexScanSteps(size_t bytes, const re2::RE2& re) {
  const uint64_t weight = 1 + static_cast<uint64_t>(re.ProgramSize()) / 256;
  return 1 + bytes / 16 * weight;
}

// What a step stands for when a search is charged by the processor time it took. A search
// may scan far past its match (`a(.*b)?` runs on to the end of the text to look for a "b",
// which makes `s/a(.*b)?/X/g` quadratic), and an expression that overflows RE2's cache of
// matching states (`[ac]*a[ac]{20}b` does, with 27 instructions) falls back to a matcher that
// costs some 10 ns per instruction and byte: neither shows in the text of the match.
constexpr int64_t kNanosPerStep = 30;

int64_t ThreadCpuNanos() {
  struct timespec ts;
  if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts) != 0) return 0;
  return int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

// expandMatch: appends the replacement for one match. Returns false, leaving *out unfinished,
// as soon as *out holds more than limit bytes: a replacement of many `&` over a large match
// must not build a huge string before the size check.
bool ExpandMatch(std::string_view repl, const re2::StringPiece* groups, int ngroups,
                 uint64_t limit, std::string* out) {
  for (size_t i = 0; i < repl.size(); ++i) {
    if (out->size() > limit) return false;
    const char c = repl[i];
    if (c == '&') {
      out->append(groups[0].data(), groups[0].size());
      continue;
    }
    if (c != '\\' || i + 1 >= repl.size()) {
      out->push_back(c);
      continue;
    }
    const char n = repl[i + 1];
    if (n == '&' || n == '\\') {
      out->push_back(n);
      ++i;
    } else if (n >= '1' && n <= '9') {
      const int g = n - '0';
      if (g < ngroups && groups[g].data() != nullptr) out->append(groups[g].data(), groups[g].size());
      ++i;
    } else {
      out->push_back('\\');  // kept; the next character is read normally
    }
  }
  return out->size() <= limit;
}

size_t RuneLen(std::string_view s, size_t pos) {
  return std::max<size_t>(1, utf8::DecodeRune(s.substr(pos)).size);
}

}  // namespace

Engine::Engine(CommandList program, const Options& options, std::string* out)
    : program_(std::move(program)), options_(options), out_(out) {
  for (auto& c : program_) Flatten(c.get(), false);
  BuildLabelMap();
}

Engine::~Engine() = default;

// The program becomes one array: a group's commands follow its '{', whose jump skips them when
// the group is not selected. Branches and the D restart then only move an index, so they take
// no stack however often they run, and a branch into a group continues after the group's end.
void Engine::Flatten(Command* first, bool chained) {
  for (Command* c = first; c != nullptr; c = chained ? c->Next.get() : nullptr) {
    const size_t at = code_.size();
    code_.push_back(Instr{c, 0});
    if (c->Code == '{' && c->sub_cmds) Flatten(c->sub_cmds.get(), true);
    code_[at].jump = code_.size();
  }
}

// buildLabelMap: the first definition of a label in program order wins, as a depth-first search
// from the start would find it.
void Engine::BuildLabelMap() {
  absl::flat_hash_map<std::string_view, size_t> labels;
  for (size_t i = 0; i < code_.size(); ++i) {
    if (code_[i].cmd->Code == ':') labels.emplace(code_[i].cmd->Text, i + 1);
  }
  for (Instr& in : code_) {
    const char code = in.cmd->Code;
    if (code != 'b' && code != 't') continue;
    if (in.cmd->Text.empty()) {
      in.jump = code_.size();
      continue;
    }
    auto it = labels.find(in.cmd->Text);
    in.jump = it == labels.end() ? code_.size() : it->second;
  }
}

bool Engine::NextLine(std::string_view* line) {
  while (input_index_ < inputs_.size()) {
    const std::string_view in = inputs_[input_index_];
    if (input_pos_ >= in.size()) {
      ++input_index_;
      input_pos_ = 0;
      continue;
    }
    std::string_view rest = in.substr(input_pos_);
    const size_t nl = rest.find('\n');
    std::string_view l = nl == std::string_view::npos ? rest : rest.substr(0, nl);
    input_pos_ += nl == std::string_view::npos ? rest.size() : nl + 1;
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    *line = l;
    return true;
  }
  return false;
}

bool Engine::HasMore() const {
  if (input_index_ >= inputs_.size()) return false;
  if (input_pos_ < inputs_[input_index_].size()) return true;
  for (size_t i = input_index_ + 1; i < inputs_.size(); ++i) {
    if (!inputs_[i].empty()) return true;
  }
  return false;
}

Error Engine::Run(std::span<const std::string_view> inputs) {
  inputs_ = inputs;
  input_index_ = 0;
  input_pos_ = 0;
  uint64_t input_bytes = 0;
  for (const std::string_view in : inputs) input_bytes += in.size();
  max_bytes_ = std::max<uint64_t>(options_.MaxBytes, 4 * input_bytes);
  steps_left_ = options_.MaxSteps;
  std::string_view line;
  while (NextLine(&line)) {
    ++line_;
    NewLineRead();
    ps_.assign(line);
    last_line_ = !HasMore();
    replaced_ = false;
    const bool suppress = ExecuteProgram();
    if (err_ || !CheckSizes()) return err_;
    if (!options_.Quiet && !suppress) WritePatternSpace();
    FlushAppends();
    if (!CheckSizes()) return err_;
    if (quit_) break;
  }
  return Error();
}

// Takes steps from the run's budget; an exhausted budget fails the run. Every input line read
// adds StepsPerLine, so the budget grows with the input while a loop that reads nothing (`:a;ba`)
// soon runs out.
void Engine::Charge(size_t bytes) { ChargeSteps(1 + ByteSteps(bytes)); }

// Runs one search of `text` from `from` and charges it by the text it scanned as far as the
// result shows (to the end of the match, or to the end of the text when nothing matched) or by
// the processor time it took, whichever comes to more. groups must hold at least one.
bool Engine::Search(const re2::RE2& re, const re2::StringPiece& text, size_t from,
                    re2::StringPiece* groups, int ngroups) {
  if (err_) return false;
  // The thread's processor time, so a search that waited for a processor is not charged.
  const int64_t start = ThreadCpuNanos();
  const bool found = re.Match(text, from, text.size(), re2::RE2::UNANCHORED, groups, ngroups);
  const int64_t took = ThreadCpuNanos() - start;
  const size_t end =
      found ? static_cast<size_t>(groups[0].data() - text.data()) + groups[0].size() : text.size();
  const uint64_t time_steps = took > 0 ? static_cast<uint64_t>(took / kNanosPerStep) : 0;
  ChargeSteps(std::max(RegexScanSteps(end - from, re), time_steps));
  return found && !err_;
}

void Engine::ChargeSteps(uint64_t cost) {
  if (err_) return;
  if (cost > steps_left_) {
    err_ = Errorf(
        "input line %d: the script exceeded its step limit without finishing (a loop that never "
        "ends?)",
        line_);
    steps_left_ = 0;
    return;
  }
  steps_left_ -= cost;
}

// Fails the run when the pattern space, the hold space, the output, the queued appends or the
// text written to files have grown past the size limit.
bool Engine::CheckSizes() {
  if (err_) return false;
  const char* what = nullptr;
  if (ps_.size() > max_bytes_) {
    what = "pattern space";
  } else if (hold_.size() > max_bytes_) {
    what = "hold space";
  } else if (out_->size() > max_bytes_) {
    what = "output";
  } else if (pending_bytes_ > max_bytes_) {
    what = "queued appends";
  } else if (written_bytes_ > max_bytes_) {
    what = "text written to files";
  }
  if (what == nullptr) return true;
  err_ = Errorf("input line %d: the %s grew past the limit of %d bytes", line_, what, max_bytes_);
  return false;
}

void Engine::NewLineRead() {
  const uint64_t add = options_.steps_per_line;
  steps_left_ = steps_left_ > UINT64_MAX - add ? UINT64_MAX : steps_left_ + add;
}

void Engine::WritePatternSpace() {
  out_->append(ps_);
  out_->push_back('\n');
}

bool Engine::MatchAddr(const Address& a) {
  switch (a.Type) {
    case AddressLine:
      return line_ == a.Line;
    case AddressLast:
      return last_line_;
    case AddressRegex: {
      const re2::RE2* re = a.Re ? a.Re.get() : last_re_;
      if (re == nullptr) return false;
      last_re_ = re;
      re2::StringPiece match;
      return Search(*re, ps_, 0, &match, 1);
    }
    case AddressRelative:
      return false;
  }
  return false;
}

bool Engine::Applies(Command* c) {
  bool sel;
  if (!c->A1) {
    sel = true;
  } else if (!c->A2) {
    sel = MatchAddr(*c->A1);
  } else if (c->StartLine == 0) {
    sel = MatchAddr(*c->A1);
    if (sel) {
      const Address& a2 = *c->A2;
      const bool ends_here = (a2.Type == AddressLine && a2.Line <= line_) ||
                             (a2.Type == AddressRelative && a2.Line == 0);
      if (!ends_here) c->StartLine = line_;
    }
  } else {
    const Address& a2 = *c->A2;
    if (a2.Type == AddressRelative) {
      const uint64_t diff = line_ - c->StartLine;
      sel = diff <= a2.Line;
      if (diff >= a2.Line) c->StartLine = 0;
    } else if (MatchAddr(a2)) {
      sel = true;
      c->StartLine = 0;
    } else if (a2.Type == AddressLine && a2.Line < line_) {
      sel = false;
      c->StartLine = 0;
    } else {
      sel = true;
    }
  }
  return c->Nonsel ? !sel : sel;
}

// executeProgram: one pass of the script over the pattern space. Returns whether the automatic
// print is suppressed. Stops early, with err_ set, when a bound of the run is exceeded.
bool Engine::ExecuteProgram() {
  const size_t n = code_.size();
  size_t pc = 0;
  while (pc < n) {
    // Sizes are checked after the previous command, the budget for this one.
    Charge(0);
    if (!CheckSizes()) return true;
    const Instr& in = code_[pc];
    Command* c = in.cmd;
    if (!Applies(c)) {
      pc = c->Code == '{' ? in.jump : pc + 1;
      continue;
    }
    switch (c->Code) {
      case 'b':
        pc = in.jump;
        continue;
      case 't':
        if (replaced_) {
          replaced_ = false;
          pc = in.jump;
          continue;
        }
        break;
      case '=':
        out_->append(std::to_string(line_));
        out_->push_back('\n');
        break;
      case 'a':
        appends_.push_back(AppendEntry{AppendText, c->Text});
        pending_bytes_ += std::max(c->Text.size() + 1, sizeof(AppendEntry));
        break;
      case 'i':
        Charge(c->Text.size());
        out_->append(c->Text);
        break;
      case 'c':
        Charge(c->Text.size());
        if (!c->A2 || c->StartLine == 0 || last_line_) out_->append(c->Text);
        return true;
      case 'd':
        return true;
      case 'D': {
        const size_t nl = ps_.find('\n');
        if (nl == std::string::npos) return true;
        Charge(ps_.size());
        ps_.erase(0, nl + 1);
        replaced_ = false;
        pc = 0;
        continue;
      }
      case 'g':
        Charge(hold_.size());
        ps_ = hold_;
        break;
      case 'G':
        Charge(hold_.size());
        ps_.push_back('\n');
        ps_.append(hold_);
        break;
      case 'h':
        Charge(ps_.size());
        hold_ = ps_;
        break;
      case 'H':
        Charge(ps_.size());
        hold_.push_back('\n');
        hold_.append(ps_);
        break;
      case 'x':
        ps_.swap(hold_);
        break;
      case 'l':
        Charge(4 * ps_.size());
        Lputs();
        break;
      case 'n': {
        if (!HasMore()) {
          quit_ = true;
          return false;
        }
        if (!options_.Quiet) {
          Charge(ps_.size());
          WritePatternSpace();
        }
        FlushAppends();
        std::string_view line;
        NextLine(&line);
        ps_.assign(line);
        ++line_;
        NewLineRead();
        last_line_ = !HasMore();
        break;
      }
      case 'N': {
        FlushAppends();
        if (!HasMore()) {
          quit_ = true;
          return false;
        }
        std::string_view line;
        NextLine(&line);
        ps_.push_back('\n');
        ps_.append(line);
        ++line_;
        NewLineRead();
        last_line_ = !HasMore();
        break;
      }
      case 'p':
        Charge(ps_.size());
        WritePatternSpace();
        break;
      case 'P': {
        Charge(ps_.size());
        const size_t nl = ps_.find('\n');
        out_->append(ps_, 0, nl == std::string::npos ? ps_.size() : nl);
        out_->push_back('\n');
        break;
      }
      case 'q':
        quit_ = true;
        return false;
      case 'r': {
        appends_.push_back(AppendEntry{AppendFile, c->Text});
        // What the entry will insert, as far as known now: a file on disk is bounded when read.
        auto it = options_.FileContents.find(c->Text);
        const size_t known = it == options_.FileContents.end() ? 0 : it->second.size();
        pending_bytes_ += std::max(known, sizeof(AppendEntry));
        break;
      }
      case 's':
        if (Substitute(*c->Sub)) replaced_ = true;
        break;
      case 'w':
        WriteToFile(c->Wfile);
        break;
      case 'y':
        Charge(ps_.size());
        Translate(*c->Tr);
        break;
      default:  // '{' enters its group; '}', ':' and '#' do nothing
        break;
    }
    ++pc;
  }
  return false;
}

bool Engine::Substitute(const Subst& s) {
  const re2::RE2* re = s.Re ? s.Re.get() : last_re_;
  if (re == nullptr) return false;
  last_re_ = re;
  Charge(ps_.size());
  scratch_.clear();
  if (s.is_literal) {
    // substituteLiteral: plain search, same results as the expression path.
    const std::string_view lit = s.Literal;
    size_t pos = 0, copied = 0;
    int count = 0;
    bool any = false;
    while (true) {
      const size_t at = ps_.find(lit, pos);
      if (at == std::string::npos) break;
      ++count;
      pos = at + lit.size();
      if (s.N == 0 || count == s.N) {
        scratch_.append(ps_, copied, at - copied);
        scratch_.append(s.New);
        copied = pos;
        any = true;
        if (s.N != 0) break;
        if (scratch_.size() > max_bytes_) return PatternSpaceTooLarge();
      }
    }
    if (!any) return false;
    scratch_.append(ps_, copied, std::string::npos);
  } else {
    const int ngroups =
        1 + std::min(MaxGroupRef(s.New), re->NumberOfCapturingGroups());
    std::array<re2::StringPiece, 10> groups;
    const re2::StringPiece text(ps_);
    size_t pos = 0, copied = 0;
    size_t prev_end = std::string::npos;
    int count = 0;
    bool any = false;
    while (pos <= ps_.size()) {
      const bool found = Search(*re, text, pos, groups.data(), ngroups);
      if (err_) return false;
      if (!found) break;
      const size_t start = static_cast<size_t>(groups[0].data() - ps_.data());
      const size_t end = start + groups[0].size();
      if (start == end && start == prev_end) {
        // An empty match right after the previous match does not count.
        if (start >= ps_.size()) break;
        pos = start + RuneLen(ps_, start);
        continue;
      }
      ++count;
      if (s.N == 0 || count == s.N) {
        scratch_.append(ps_, copied, start - copied);
        if (!ExpandMatch(s.New, groups.data(), ngroups, max_bytes_, &scratch_)) {
          return PatternSpaceTooLarge();
        }
        copied = end;
        any = true;
        if (s.N != 0) break;
      }
      prev_end = end;
      if (start == end) {
        if (end >= ps_.size()) break;
        pos = end + RuneLen(ps_, end);
      } else {
        pos = end;
      }
    }
    if (!any) return false;
    scratch_.append(ps_, copied, std::string::npos);
  }
  Charge(scratch_.size());
  ps_.swap(scratch_);
  if (s.P) {
    Charge(ps_.size());
    WritePatternSpace();
  }
  if (!s.Wfile.empty()) WriteToFile(s.Wfile);
  return true;
}

// A substitution whose result would pass the size limit stops the run before the result is
// built whole.
bool Engine::PatternSpaceTooLarge() {
  scratch_.clear();
  scratch_.shrink_to_fit();
  if (!err_) {
    err_ = Errorf("input line %d: the pattern space grew past the limit of %d bytes", line_,
                  max_bytes_);
  }
  return false;
}

void Engine::FlushAppends() {
  for (const AppendEntry& e : appends_) {
    // Past the size limit nothing more is inserted; the caller's size check ends the run.
    if (out_->size() > max_bytes_) break;
    if (e.Type == AppendText) {
      out_->append(e.Data);
      if (e.Data.empty() || e.Data.back() != '\n') out_->push_back('\n');
      continue;
    }
    const std::string name(e.Data);
    auto it = options_.FileContents.find(name);
    if (it != options_.FileContents.end()) {
      out_->append(it->second);
      continue;
    }
    std::string data;
    if (ReadFromDisk(name, &data)) out_->append(data);
  }
  appends_.clear();
  pending_bytes_ = 0;
  replaced_ = false;
}

// Opens the file that `name` resolves to, after the permission check. Without a check no file
// is opened: the scripts are the model's, and a path such as /proc/self/environ or ~/.bashrc
// must not be within their reach by default.
int Engine::OpenAllowed(const std::string& name, bool write) {
  if (!options_.AllowFile) return -1;
  const std::string path = ResolvePath(name);
  if (path.empty() || !options_.AllowFile(path, write)) return -1;
  return OpenRegular(path, write ? O_WRONLY | O_APPEND | O_CREAT : O_RDONLY);
}

// `r` of a name missing from FileContents; a file that cannot be opened or read inserts
// nothing.
bool Engine::ReadFromDisk(const std::string& name, std::string* data) {
  const int fd = OpenAllowed(name, false);
  if (fd < 0) return false;
  const bool ok = ReadAll(fd, max_bytes_ - out_->size() + 1, data);
  ::close(fd);
  return ok;
}

// writeToFile: appends the pattern space and a newline; the file is never truncated. A file
// that cannot be opened is skipped, and write errors are ignored.
void Engine::WriteToFile(const std::string& name) {
  Charge(ps_.size());
  const int fd = OpenAllowed(name, true);
  if (fd < 0) return;
  written_bytes_ += ps_.size() + 1;
  char nl = '\n';
  struct iovec iov[2] = {{ps_.data(), ps_.size()}, {&nl, 1}};
  size_t total = ps_.size() + 1;
  int idx = 0;
  while (total > 0) {
    const ssize_t w = ::writev(fd, iov + idx, 2 - idx);
    if (w < 0) {
      if (errno == EINTR) continue;
      break;
    }
    total -= static_cast<size_t>(w);
    size_t left = static_cast<size_t>(w);
    while (idx < 2 && left >= iov[idx].iov_len) {
      left -= iov[idx].iov_len;
      ++idx;
    }
    if (idx < 2) {
      iov[idx].iov_base = static_cast<char*>(iov[idx].iov_base) + left;
      iov[idx].iov_len -= left;
    }
  }
  ::close(fd);
}

// lputs: the pattern space with every byte visible, folded before column 70.
void Engine::Lputs() {
  static constexpr char kOctal[] = "01234567";
  int col = 0;
  for (const char ch : ps_) {
    const auto b = static_cast<unsigned char>(ch);
    if (col + 4 >= 70) {
      out_->append("\\\n");
      col = 0;
    }
    const char* esc = nullptr;
    switch (b) {
      case 7: esc = "\\a"; break;
      case 8: esc = "\\b"; break;
      case 9: esc = "\\t"; break;
      case 10: esc = "\\n"; break;
      case 11: esc = "\\v"; break;
      case 12: esc = "\\f"; break;
      case 13: esc = "\\r"; break;
      case '\\': esc = "\\\\"; break;
      default: break;
    }
    if (esc != nullptr) {
      out_->append(esc);
      col += 2;
    } else if (b >= 32 && b <= 126) {
      out_->push_back(static_cast<char>(b));
      col += 1;
    } else {
      out_->push_back('\\');
      out_->push_back(kOctal[(b >> 6) & 7]);
      out_->push_back(kOctal[(b >> 3) & 7]);
      out_->push_back(kOctal[b & 7]);
      col += 4;
    }
  }
  out_->append("$\n");
}

void Engine::Translate(const TranslateTable& t) {
  if (t.ASCIIOnly) {
    for (char& ch : ps_) ch = static_cast<char>(t.ByteMap[static_cast<unsigned char>(ch)]);
    return;
  }
  scratch_.clear();
  scratch_.reserve(ps_.size());
  for (std::string_view v = ps_; !v.empty();) {
    const utf8::Decoded d = utf8::DecodeRune(v);
    auto it = t.Mapping.find(d.rune);
    utf8::AppendRune(scratch_, it == t.Mapping.end() ? d.rune : it->second);
    v.remove_prefix(d.size);
  }
  ps_.swap(scratch_);
}

Result<std::string> RunExpressionsWithOptions(std::span<const std::string> expressions,
                                              std::string_view input, const Options& options) {
  CommandList program;
  RegexMemoryBudget regex_memory;  // one bound for all expressions of the script
  for (const std::string& expr : expressions) {
    const ScriptSource src{false, expr};
    Result<CommandList> cmds = CompileWithOptions({&src, 1}, options.BasicSyntax, &regex_memory);
    if (!cmds.ok()) return cmds.error();
    for (auto& c : *cmds) program.push_back(std::move(c));
  }
  std::string out;
  Engine engine(std::move(program), options, &out);
  const std::string_view inputs[] = {input};
  if (Error e = engine.Run(inputs)) return e;
  return out;
}

}  // namespace hov::sed
