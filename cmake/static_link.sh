#!/usr/bin/env bash
# Link launcher of the executables that hov_static_executable (cmake/static_link.cmake) marks:
# runs the link command CMake gives it with each shared library that has a static archive
# replaced by that archive, the archives' own dependencies added, and libstdc++/libgcc linked
# in, then writes a report of what is linked how and why.
#
#   static_link.sh --report FILE [--keep-shared NAME=REASON]... [--require-static PATTERN]...
#                  -- COMPILER ARGS...
#
# A library is named by its file name without "lib" and suffix (absl_base, stdc++, gcc_s). It
# stays shared when it is part of the C library, when it is kept shared by name, when no archive
# of it exists, or when a library that stays shared needs it: one copy static and one loaded
# would each keep their own state (OpenSSL's, libstdc++'s) in one process. A library that
# matches a --require-static pattern (shell glob) and would stay shared fails the link.
set -euo pipefail

die() {
  echo "static_link.sh: $*" >&2
  exit 1
}

report=""
declare -A keep_reason=()
required=()
while (($#)); do
  case $1 in
    --report) report=$2; shift 2 ;;
    --keep-shared) keep_reason[${2%%=*}]=${2#*=}; shift 2 ;;
    --require-static) required+=("$2"); shift 2 ;;
    --) shift; break ;;
    *) die "unknown option '$1'" ;;
  esac
done
(($#)) || die "no link command after --"
[[ -n $report ]] || die "--report is required"
cmd=("$@")
compiler=${cmd[0]}

# The name of a library file, in REPLY: "/x/libabsl_base.so.20220623.0.0" -> "absl_base",
# "/x/ld-linux-x86-64.so.2" -> "ld-linux-x86-64".
lib_name() {
  REPLY=${1##*/}
  REPLY=${REPLY#lib}
  REPLY=${REPLY%%.so*}
}

# Parts of the C library: always loaded, never linked statically.
is_system() {
  case $1 in
    c | m | dl | pthread | rt | util | resolv | anl | mvec | thread_db | nsl | ld-linux* | \
      linux-vdso*) return 0 ;;
  esac
  return 1
}

# The static form of a library, in REPLY: an archive path, a compiler flag for the C++ runtime,
# or "" when none exists. The compiler's own search decides, as it would for -l:libNAME.a.
declare -A archive_cache=()
static_form() {
  local name=$1 dir=$2
  if [[ ! -v archive_cache[$name] ]]; then
    case $name in
      stdc++) REPLY=-static-libstdc++ ;;
      gcc_s) REPLY=-static-libgcc ;;
      *)
        REPLY=$("$compiler" -print-file-name="lib$name.a")
        if [[ $REPLY != /* || ! -f $REPLY ]]; then
          REPLY=""
          [[ -n $dir && -f $dir/lib$name.a ]] && REPLY=$dir/lib$name.a
        fi
        [[ -z $REPLY ]] || REPLY=$(realpath "$REPLY")
        ;;
    esac
    archive_cache[$name]=$REPLY
  fi
  REPLY=${archive_cache[$name]}
}

# Every library a shared library loads, directly or not: names in DEP_NAMES, paths in DEP_PATHS.
declare -A closure_cache=()
closure() {
  local path=$1 dep
  if [[ ! -v closure_cache[$path] ]]; then
    # A linker script in place of a library (libgcc_s.so) has no closure of its own.
    closure_cache[$path]=$(ldd "$path" 2>/dev/null |
      sed -n 's/^[[:space:]]*[^ ]* => \(\/[^ ]*\) (0x[0-9a-f]*)$/\1/p' || true)
  fi
  DEP_NAMES=()
  DEP_PATHS=()
  while IFS= read -r dep; do
    [[ -n $dep ]] || continue
    lib_name "$dep"
    DEP_NAMES+=("$REPLY")
    DEP_PATHS+=("$dep")
  done <<<"${closure_cache[$path]}"
}

# The libraries of the link: those on the command line, then everything they load.
declare -A so_path=()   # name -> shared library path
declare -A on_line=()   # argument index -> name
declare -A system=()    # name -> path, parts of the C library met on the way
order=()                # names, command line first, then dependencies as found
add_library() {
  local name=$1 path=$2
  if is_system "$name"; then
    system[$name]=$path
  elif [[ ! -v so_path[$name] ]]; then
    so_path[$name]=$path
    order+=("$name")
  fi
}
for i in "${!cmd[@]}"; do
  arg=${cmd[$i]}
  case $arg in
    @*) [[ -f ${arg#@} ]] && die "response files are not supported ($arg)" ;;
    -l:*) ;;
    -l*)
      name=${arg#-l}
      is_system "$name" && continue
      path=$("$compiler" -print-file-name="lib$name.so")
      [[ $path == /* && -f $path ]] || continue
      on_line[$i]=$name
      add_library "$name" "$path"
      ;;
    *.so | *.so.*)
      [[ ${arg##*/} == lib* && -f $arg ]] || continue
      lib_name "$arg"
      name=$REPLY
      is_system "$name" && continue
      on_line[$i]=$name
      add_library "$name" "$arg"
      ;;
  esac
done
for name in "${order[@]}"; do
  closure "${so_path[$name]}"
  for j in "${!DEP_NAMES[@]}"; do
    add_library "${DEP_NAMES[$j]}" "${DEP_PATHS[$j]}"
  done
done
# The compiler driver links the C++ runtime whether or not a library asks for it.
for name in stdc++ gcc_s; do
  [[ -v so_path[$name] ]] || add_library "$name" "$("$compiler" -print-file-name="lib$name.so")"
done

# What stays shared, and why. Whatever a shared library loads stays shared with it; closures
# are transitive, so one pass over the first reasons is enough.
declare -A shared_reason=()
for name in "${order[@]}"; do
  if [[ -v keep_reason[$name] ]]; then
    shared_reason[$name]="kept shared: ${keep_reason[$name]}"
  else
    static_form "$name" "${so_path[$name]%/*}"
    [[ -n $REPLY ]] || shared_reason[$name]="no static archive"
  fi
done
first_reasons=()
for name in "${order[@]}"; do
  [[ -v shared_reason[$name] ]] && first_reasons+=("$name")
done
for name in "${first_reasons[@]}"; do
  closure "${so_path[$name]}"
  for dep in "${DEP_NAMES[@]}"; do
    if ! is_system "$dep" && [[ ! -v shared_reason[$dep] ]]; then
      shared_reason[$dep]="loaded by shared lib$name"
    fi
  done
done

errors=""
for name in "${!shared_reason[@]}"; do
  for pattern in "${required[@]}"; do
    # shellcheck disable=SC2053 # the pattern is a glob on purpose
    if [[ $name == $pattern ]]; then
      errors+=$'\n'"  lib$name must link statically, but stays shared (${shared_reason[$name]})"
    fi
  done
done
[[ -z $errors ]] || die "cannot link ${report##*/} as required:$errors"

# The command: archives in place of shared libraries, then every static archive and the shared
# libraries the archives need in one group, so archive order does not matter to the linker.
link=()
for i in "${!cmd[@]}"; do
  arg=${cmd[$i]}
  if [[ -v on_line[$i] ]]; then
    name=${on_line[$i]}
    if [[ ! -v shared_reason[$name] ]]; then
      static_form "$name" ""
      arg=$REPLY
      [[ $arg == -* ]] && continue  # runtime flags go after the group
    fi
  fi
  link+=("$arg")
done
group=()
runtime=()
lines=()
for name in "${order[@]}"; do
  if [[ -v shared_reason[$name] ]]; then
    group+=("${so_path[$name]}")
    lines+=("shared lib$name ${so_path[$name]} (${shared_reason[$name]})")
  else
    static_form "$name" ""
    if [[ $REPLY == -* ]]; then
      runtime+=("$REPLY")
    else
      group+=("$REPLY")
    fi
    lines+=("static lib$name $REPLY")
  fi
done
for name in "${!system[@]}"; do
  lines+=("shared lib$name ${system[$name]} (the C library)")
done
if ((${#group[@]})); then
  link+=(-Wl,--start-group "${group[@]}" -Wl,--end-group)
fi
link+=("${runtime[@]}")

"${link[@]}"

mkdir -p "$(dirname "$report")"
printf '%s\n' "${lines[@]}" | sort >"$report.tmp"
mv "$report.tmp" "$report"
