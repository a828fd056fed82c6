// The stream-editor engine: runs compiled commands over text held in memory and returns the
// edited text. Only `w`, the `w` flag of `s`, and `r` for names missing from FileContents touch
// the machine's file system, and only through Options::AllowFile: without it the engine opens
// no file at all, since the scripts it runs are written by a model.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors/errors.h"
#include "noctra/utils/sed/command.h"

#include "re2/stringpiece.h"

namespace re2 {
class RE2;
}  // namespace re2

namespace hov::sed {

struct Options {
  bool Quiet = false;        // no automatic print at the end of a cycle
  bool BasicSyntax = false;  // expressions in basic syntax (see CompileWithOptions)
  // The contents that `r` inserts, by name; names missing here are read from the disk, if
  // AllowFile lets them.
  std::map<std::string, std::string> FileContents;
  // The gate for every file `r` reads from disk and `w` (or the `w` flag) appends to. It gets
  // the absolute path with symbolic links resolved, which is the path then opened (following no
  // link at any component, so a link swapped in anywhere after the check is refused),
  // and returns false to skip the file as one that cannot be opened. Unset, no file on disk is
  // read or written: `r` of a name missing from FileContents inserts nothing and `w` writes
  // nothing.
  std::function<bool(std::string_view path, bool write)> AllowFile;

  // Bounds on one run, far above what a real edit needs; exceeding one fails the run with an
  // error instead of looping or growing forever. The step budget is MaxSteps plus StepsPerLine
  // for every input line read. Every command reached costs one step, and one more per 64 bytes
  // of text it copies or writes; every regular-expression search costs one step per 16 bytes
  // it scanned to the end of its match (more for large expressions), or one per 30 ns of
  // processor time it took where that is more. A step takes 5 to 30 ns, so a script that
  // loops without reading input stops within about a second.
  uint64_t MaxSteps = 30'000'000;
  uint64_t steps_per_line = 10'000;
  // The most bytes each of these may reach: the pattern space, the hold space, the output, the
  // queued appends and the text written to files. Raised to four times the input's size for
  // large inputs, so a whole file fits in a space with room to grow.
  uint64_t MaxBytes = 64 << 20;
};

enum AppendType : int {
  AppendText = 0,  // Data is the text of an `a` command
  AppendFile = 1,  // Data is the name given to `r`
};

struct AppendEntry {
  AppendType Type = AppendText;
  std::string_view Data;  // points into the program, which outlives the queue
};

class Engine {
 public:
  // Takes the program (the concatenated command lists of all expressions) and writes the
  // output to *out.
  Engine(CommandList program, const Options& options, std::string* out);
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;
  ~Engine();

  // Runs the cycles over the inputs, read one after another as one stream of lines. Returns at
  // the end of input or after a quit; the error is set when a bound of Options was exceeded
  // (the output is then incomplete).
  Error Run(std::span<const std::string_view> inputs);

 private:
  struct Instr {
    Command* cmd;
    size_t jump;  // '{': the index after its group; 'b', 't': the index after the label
  };

  void Flatten(Command* first, bool chained);
  void BuildLabelMap();
  bool NextLine(std::string_view* line);
  void NewLineRead();
  void Charge(size_t bytes);
  void ChargeSteps(uint64_t cost);
  bool Search(const re2::RE2& re, const re2::StringPiece& text, size_t from,
              re2::StringPiece* groups, int ngroups);
  bool CheckSizes();
  bool PatternSpaceTooLarge();
  bool HasMore() const;
  bool ExecuteProgram();
  bool Applies(Command* c);
  bool MatchAddr(const Address& a);
  bool Substitute(const Subst& s);
  void WritePatternSpace();
  void FlushAppends();
  void WriteToFile(const std::string& name);
  int OpenAllowed(const std::string& name, bool write);
  bool ReadFromDisk(const std::string& name, std::string* data);
  void Lputs();
  void Translate(const TranslateTable& t);

  CommandList program_;
  std::vector<Instr> code_;
  const Options& options_;
  std::string* out_;
  std::string ps_;
  std::string hold_;
  std::string scratch_;
  std::vector<AppendEntry> appends_;
  uint64_t line_ = 0;
  bool last_line_ = false;
  const re2::RE2* last_re_ = nullptr;
  bool replaced_ = false;
  bool quit_ = false;
  std::span<const std::string_view> inputs_;
  size_t input_index_ = 0;
  size_t input_pos_ = 0;
  uint64_t steps_left_ = 0;
  uint64_t max_bytes_ = 0;
  uint64_t pending_bytes_ = 0;  // what the append queue will insert, as far as known
  uint64_t written_bytes_ = 0;  // by `w` and the `w` flag
  Error err_;  // a bound was exceeded; the run stops
};

// Compiles each expression by itself (the first failing one stops the call and its error is
// returned), concatenates the command lists in order and runs them over input.
Result<std::string> RunExpressionsWithOptions(std::span<const std::string> expressions,
                                              std::string_view input, const Options& options);

}  // namespace hov::sed
