#!/usr/bin/env bash
# Links small programs through cmake/static_link.sh against libraries built here, shared and
# static, and checks what the program loads, what the report says and that it runs.
#   static_link_test.sh <path to static_link.sh> <C++ compiler>
set -euo pipefail
launcher=$1
cxx=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# main -> mid -> leaf, main -> keep -> leaf, main -> noarchive. Every library exists shared and
# as an archive except noarchive, which has no archive; mid and keep use the C++ runtime.
cat >"$dir/leaf.cc" <<'EOF'
extern "C" int leaf_value(void) { return 40; }
EOF
cat >"$dir/mid.cc" <<'EOF'
#include <string>
extern "C" int leaf_value(void);
extern "C" int mid_value(void) { return leaf_value() + static_cast<int>(std::string("x").size()); }
EOF
cat >"$dir/keep.cc" <<'EOF'
#include <string>
extern "C" int leaf_value(void);
extern "C" int keep_value(void) { return leaf_value() - static_cast<int>(std::string("xx").size()); }
EOF
cat >"$dir/noarchive.cc" <<'EOF'
extern "C" int noarchive_value(void) { return 2; }
EOF
cat >"$dir/main.cc" <<'EOF'
#include <cstdio>
extern "C" int mid_value(void);
extern "C" int keep_value(void);
extern "C" int noarchive_value(void);
int main() { std::printf("%d\n", mid_value() + keep_value() + noarchive_value()); }
EOF
build_library() {
  local name=$1 src=$2 deps=("${@:3}")
  "$cxx" -fPIC -c "$dir/$src" -o "$dir/$name.o"
  "$cxx" -shared -o "$dir/lib$name.so" "$dir/$name.o" -L"$dir" "${deps[@]}" -Wl,-rpath,"$dir"
  if [[ $name != noarchive ]]; then
    ar rcs "$dir/lib$name.a" "$dir/$name.o"
  fi
}
build_library leaf leaf.cc
build_library mid mid.cc -lleaf
build_library keep keep.cc -lleaf
build_library noarchive noarchive.cc
"$cxx" -c "$dir/main.cc" -o "$dir/main.o"

# link <name> <launcher options...>: links main against mid, keep and noarchive (shared paths,
# as CMake passes imported libraries) into $dir/<name>.
link() {
  local name=$1
  shift
  "$launcher" --report "$dir/$name.txt" "$@" -- \
    "$cxx" "$dir/main.o" -o "$dir/$name" "$dir/libmid.so" "$dir/libkeep.so" "$dir/libnoarchive.so" \
    -Wl,-rpath,"$dir"
}

loads() { ldd "$dir/$1" | grep "lib$2\.so" >/dev/null; }  # grep -q would cut ldd off: a SIGPIPE under pipefail

expect_run() {
  local out
  out=$("$dir/$1") || { fail "$1 did not run"; return; }
  [[ $out == 81 ]] || fail "$1 printed '$out', want 81"
}

# Nothing kept shared: every library with an archive is linked in, with the C++ runtime; the
# library without one stays shared.
link all_static
expect_run all_static
for lib in mid keep leaf stdc++ gcc_s; do
  loads all_static "$lib" && fail "all_static loads lib$lib"
done
loads all_static noarchive || fail "all_static does not load libnoarchive"
grep -qx "static libmid $dir/libmid.a" "$dir/all_static.txt" || fail "report: libmid not static"
grep -qx "static libstdc++ -static-libstdc++" "$dir/all_static.txt" ||
  fail "report: libstdc++ not static"
grep -qx "shared libnoarchive $dir/libnoarchive.so (no static archive)" "$dir/all_static.txt" ||
  fail "report: libnoarchive's reason"

# keep stays shared, so what it loads (leaf, the C++ runtime) stays shared with it; mid is still
# linked in, against the shared leaf.
link kept --keep-shared 'keep=a test says so'
expect_run kept
for lib in keep leaf stdc++; do
  loads kept "$lib" || fail "kept does not load lib$lib"
done
loads kept mid && fail "kept loads libmid"
grep -qx "shared libkeep $dir/libkeep.so (kept shared: a test says so)" "$dir/kept.txt" ||
  fail "report: libkeep's reason"
grep -qx "shared libleaf .* (loaded by shared libkeep)" "$dir/kept.txt" ||
  fail "report: libleaf's reason"

# A library that must be static but would be loaded by a shared one fails the link and says why.
if err=$(link required --keep-shared 'keep=a test says so' --require-static 'lea*' 2>&1); then
  fail "a required library that stays shared linked"
fi
[[ $err == *"libleaf must link statically, but stays shared (loaded by shared libkeep)"* ]] ||
  fail "required error: $err"
[[ ! -e $dir/required ]] || fail "a failed check still linked"

# The link's own failure is the launcher's failure, and leaves no report behind.
if "$launcher" --report "$dir/broken.txt" -- "$cxx" "$dir/main.o" -o "$dir/broken" 2>/dev/null; then
  fail "a failing link succeeded"
fi
[[ ! -e $dir/broken.txt ]] || fail "a failed link wrote a report"

((failures == 0)) || exit 1
echo "all passed"
