// Compiled by CTest with -fsyntax-only and -DCASE=n: case 0 must compile, every other case must
// fail with the named FormatError_* diagnostic (see CMakeLists.txt).
#include "base/errors/errors.h"
#include "base/strfmt/strfmt.h"

void Check() {
  hov::Error err;
  (void)err;
#if CASE == 0
  (void)hov::Sprintf("%d %s %v %q %w %*d %[1]d", 1, "s", 2.5, 'c', err, 3, 4);
  (void)hov::Errorf("wrap: %w", err);
#elif CASE == 1
  (void)hov::Sprintf("%y", 1);  // unknown verb
#elif CASE == 2
  (void)hov::Sprintf("%d %d", 1);  // too few arguments
#elif CASE == 3
  (void)hov::Sprintf("%d", 1, 2);  // too many arguments
#elif CASE == 4
  (void)hov::Errorf("wrap: %w", 1);  // %w of a non-error
#elif CASE == 5
  (void)hov::Sprintf("%d", "text");  // verb does not fit a builtin argument
#endif
}
