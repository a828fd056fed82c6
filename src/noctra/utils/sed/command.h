// The compiled form of a stream-editor script: commands, addresses, substitutions and
// translation tables, as the compiler produces them and the engine runs them.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace re2 {
class RE2;
}  // namespace re2

namespace hov::sed {

// One source of script text.
struct ScriptSource {
  bool is_file = false;   // Contents is a path to read the script from
  std::string Contents;  // the script text itself, or the path
};

enum AddressType : int {
  AddressLine = 1,
  AddressRegex = 2,
  AddressRelative = 3,  // "+N", second address only
  AddressLast = 4,      // "$"
};

struct Address {
  AddressType Type = AddressLine;
  uint64_t Line = 0;  // the line number, or N of "+N"
  // Absent for an empty expression, which stands for the last expression used at run time.
  std::shared_ptr<const re2::RE2> Re;
};

struct Subst {
  int N = 1;  // which match to replace; 0 replaces every match
  bool P = false;
  bool ICase = false;
  std::string Wfile;
  std::shared_ptr<const re2::RE2> Re;  // absent for an empty pattern
  std::string New;                     // the replacement template after escape processing
  std::string Literal;                 // the pattern as plain bytes when IsLiteral
  bool is_literal = false;
};

struct TranslateTable {
  std::map<char32_t, char32_t> Mapping;
  std::array<unsigned char, 256> ByteMap{};
  bool ASCIIOnly = false;
};

struct Command {
  Command() = default;
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;
  // Unlinks the Next chain iteratively so a long group cannot exhaust the stack.
  ~Command();

  std::unique_ptr<Command> Next;  // the following command inside the same group
  std::unique_ptr<Address> A1;
  std::unique_ptr<Address> A2;   // present: the command has a range
  uint64_t StartLine = 0;        // run-time range state, owned by the engine; 0 = inactive
  std::string Text;              // a/i/c text, r file name, or label of :, b, t
  char Code = 0;
  bool Nonsel = false;               // preceded by '!'
  std::unique_ptr<Command> sub_cmds;  // first command of a '{' group
  std::unique_ptr<Subst> Sub;
  std::unique_ptr<TranslateTable> Tr;
  std::string Wfile;
};

using CommandList = std::vector<std::unique_ptr<Command>>;

}  // namespace hov::sed
