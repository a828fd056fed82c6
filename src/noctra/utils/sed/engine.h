// The stream-editor engine: runs compiled commands over text held in memory and returns the
// edited text. Only `w`, the `w` flag of `s`, and `r` for names missing from FileContents touch
// the machine's file system.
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

namespace re2 {
class RE2;
}  // namespace re2

namespace hov::sed {

struct Options {
  bool Quiet = false;        // no automatic print at the end of a cycle
  bool BasicSyntax = false;  // expressions in basic syntax (see CompileWithOptions)
  // The contents that `r` inserts, by name; names missing here are read from the disk.
  std::map<std::string, std::string> FileContents;
  // Optional gate for the files `r` reads from disk and `w` appends to: returns false to skip
  // that file as if it could not be opened. Unset, every path is allowed. Callers that run
  // untrusted scripts use it to keep them inside a workspace.
  std::function<bool(std::string_view path, bool write)> AllowFile;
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
  // the end of input or after a quit; the error is always nil.
  Error Run(std::span<const std::string_view> inputs);

 private:
  struct Instr {
    Command* cmd;
    size_t jump;  // '{': the index after its group; 'b', 't': the index after the label
  };

  void Flatten(Command* first, bool chained);
  void BuildLabelMap();
  bool NextLine(std::string_view* line);
  bool HasMore() const;
  bool ExecuteProgram();
  bool Applies(Command* c);
  bool MatchAddr(const Address& a);
  bool Substitute(const Subst& s);
  void WritePatternSpace();
  void FlushAppends();
  void WriteToFile(const std::string& name);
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
};

// Compiles each expression by itself (the first failing one stops the call and its error is
// returned), concatenates the command lists in order and runs them over input.
Result<std::string> RunExpressionsWithOptions(std::span<const std::string> expressions,
                                              std::string_view input, const Options& options);

}  // namespace hov::sed
