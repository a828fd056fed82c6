// The hov executable's entry operation.
//
// This build answers what needs nothing beyond the process base: "--version", the help texts
// and the command-line grammar. Starting the agent comes with the modules that provide it.

#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "base/build/build.h"
#include "base/exit/exit.h"
#include "base/flag/flag.h"
#include "base/log/log.h"
#include "cmd/cli/flags.h"

namespace {

void WriteAll(int fd, std::string_view s) {
  while (!s.empty()) {
    ssize_t n = ::write(fd, s.data(), s.size());
    if (n <= 0) return;
    s.remove_prefix(static_cast<size_t>(n));
  }
}

// Subcommands are not part of this build yet, so no argument names one.
bool NamesSubcommand(std::string_view) { return false; }

}  // namespace

int main(int argc, char** argv) {
  using namespace hov;
  // The entry module's flags are declared before anything else looks at the command line.
  cli::DeclareFlags();
  // The logger's flags belong on the same command line; starting it opens no file and starts no
  // thread, so "--version" stays cheap.
  log::EnsureStarted();

  std::vector<std::string> args(argv + 1, argv + argc);

  // "--version" anywhere on the command line wins; it must stay cheap (no threads, no files).
  for (const std::string& a : args) {
    if (a == "--version" || a == "-version") {
      std::string line(build::Version());
      line += '\n';
      WriteAll(1, line);
      base::Exit(0);
    }
  }

  flag::FlagSet& cl = flag::CommandLine();
  cl.Init(argc > 0 ? argv[0] : "", flag::ContinueOnError);
  cl.Usage = &cli::PrintUsage;
  flag::ReplaceUsage(&cli::PrintUsage).Keep();

  // Help is looked for before parsing, so "-p -h" still prints the usage; the walk stops at a
  // subcommand name, whose own flags may include "--help".
  for (const std::string& a : args) {
    if (a == "--help" || a == "-help" || a == "-h") {
      cli::PrintUsage();
      base::Exit(0);
    }
    if (!a.starts_with("-") && NamesSubcommand(a)) break;
  }

  if (Error err = cl.Parse(args)) {
    base::Exit(flag::ErrHelp == err ? 0 : 2);
  }

  WriteAll(2, "hov: this build does not run the agent yet\n");
  base::Exit(1);
}
