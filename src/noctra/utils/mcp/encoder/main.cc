// reelsmith: PNG images concatenated on standard input become a WebM (VP9) video on standard
// output, encoded by a browser's media recorder. Takes no arguments.
#include <signal.h>

#include "base/exit/exit.h"
#include "base/io/io.h"
#include "noctra/utils/mcp/encoder/run.h"

int main() {
  // A closed standard output must fail the write, not end the process before the browser is
  // killed.
  ::signal(SIGPIPE, SIG_IGN);
  hov::io::FdReader input(0, "/dev/stdin");
  hov::io::FdWriter output(1, "/dev/stdout");
  hov::base::Exit(hov::encoder::Run(input, output));
}
