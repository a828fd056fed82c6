#!/usr/bin/env python3
"""Fails when a project header is included by a target that does not depend on its owner.

A project header belongs to the library of the package directory it sits in (the nearest
directory above it that defines one; where a directory defines several, to the one whose
sources share the header's name, else to any of them). A generated schema header belongs to its
schema library. Every #include "..." of a compiled source, and of every header under src/ and
testing/, must name a header of its own target or of one of the target's dependencies, direct or
not. The targets and their edges come from build/hov_targets.json, which configuration writes;
which target compiles which source comes from build/compile_commands.json.

Usage: check_includes.py [BUILD_DIR]   (default: build/ beside this script's directory)
"""

import json
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)
# The object file names the target: -o <dir>/CMakeFiles/<target>.dir/<file>.o.
TARGET_OF_OBJECT = re.compile(r'(?:^|\s)-o\s+\S*CMakeFiles/([^/\s]+)\.dir/')
OWNER_KINDS = ('library', 'test_only')


def main(argv):
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    build = os.path.abspath(argv[1] if len(argv) > 1 else os.path.join(root, 'build'))
    with open(os.path.join(build, 'hov_targets.json')) as f:
        targets = json.load(f)
    with open(os.path.join(build, 'compile_commands.json')) as f:
        commands = json.load(f)

    # Owners: package directory -> libraries, schema header -> libraries.
    libraries_in_dir = {}
    owners_of_schema_header = {}
    for name, t in targets.items():
        if t['kind'] not in OWNER_KINDS:
            continue
        if t['proto_header']:
            owners_of_schema_header.setdefault(t['proto_header'], set()).add(name)
        else:
            libraries_in_dir.setdefault(t['dir'], []).append(name)
    if 'hov_schema' in targets:  # linked whole, it holds every schema
        for owners in owners_of_schema_header.values():
            owners.add('hov_schema')

    closures = {}

    def closure(name):
        if name not in closures:
            seen, stack = {name}, [name]
            while stack:
                for dep in targets.get(stack.pop(), {}).get('deps', []):
                    if dep not in seen:
                        seen.add(dep)
                        stack.append(dep)
            closures[name] = seen
        return closures[name]

    def owners_in_dir(rel_dir, file_name):
        """The libraries a file of rel_dir belongs to, looking upwards; None when none does."""
        d = rel_dir
        while True:
            libs = libraries_in_dir.get(d)
            if libs:
                stem = os.path.splitext(file_name)[0]
                named = [lib for lib in libs
                         if any(os.path.splitext(os.path.basename(s))[0] == stem
                                for s in targets[lib]['srcs'])]
                return set(named or libs)
            if not d or d == '.':
                return None
            d = os.path.dirname(d)

    roots = [(os.path.join(root, 'src'), 'src'), (os.path.join(build, 'src'), 'src'), (root, '')]

    def owners_of_include(path, includer_dir):
        if path in owners_of_schema_header:
            return path, owners_of_schema_header[path]
        for base, rel_base in roots:
            if os.path.isfile(os.path.join(base, path)):
                rel = os.path.join(rel_base, path)
                return rel, owners_in_dir(os.path.dirname(rel), os.path.basename(rel))
        local = os.path.join(root, includer_dir, path)
        if os.path.isfile(local):
            rel = os.path.relpath(local, root)
            return rel, owners_in_dir(os.path.dirname(rel), os.path.basename(rel))
        return None, None  # not a project header

    # What to check: each compiled source of the tree with its target, each header with its
    # owners.
    checks = []  # (file relative to root, target compiling it)
    compilers_of = {}  # file relative to root -> targets compiling it
    for entry in commands:
        src = os.path.abspath(os.path.join(entry['directory'], entry['file']))
        if not src.startswith(root + os.sep) or src.startswith(build + os.sep):
            continue
        m = TARGET_OF_OBJECT.search(entry['command'])
        if not m or m.group(1) not in targets:
            continue
        rel = os.path.relpath(src, root)
        checks.append((rel, m.group(1)))
        compilers_of.setdefault(rel, set()).add(m.group(1))
    if not checks:
        print('no compiled source of the tree matched a target; is compile_commands.json current?')
        return 2
    # A target that compiles another library's sources itself (a test built with sanitizers,
    # say) holds that library's code and may include its headers.
    also_holds = {}
    for compilers in compilers_of.values():
        for target in compilers:
            also_holds.setdefault(target, set()).update(compilers - {target})
    headers = []
    for top in ('src', 'testing'):
        for dirpath, _, files in os.walk(os.path.join(root, top)):
            for name in files:
                if name.endswith('.h'):
                    headers.append(os.path.relpath(os.path.join(dirpath, name), root))

    problems = []

    def check(rel_file, allowed, who):
        if not os.path.isfile(os.path.join(root, rel_file)):
            return  # listed by a stale compile_commands.json
        with open(os.path.join(root, rel_file), encoding='utf-8', errors='replace') as f:
            text = f.read()
        for m in INCLUDE.finditer(text):
            path = m.group(1)
            header, owners = owners_of_include(path, os.path.dirname(rel_file))
            if header is None or owners is None or owners & allowed:
                continue
            line = text.count('\n', 0, m.start()) + 1
            problems.append(f'{rel_file}:{line}: #include "{path}" belongs to '
                            f'{" or ".join(sorted(owners))}, which {who} does not depend on')

    tests_in_dir = {}
    for name, t in targets.items():
        if t['kind'] == 'test':
            tests_in_dir.setdefault(t['dir'], set()).add(name)

    for rel_file, target in checks:
        allowed = set(closure(target))
        for other in also_holds.get(target, ()):
            allowed |= closure(other)
        check(rel_file, allowed, target)
    for rel_file in headers:
        owners = owners_in_dir(os.path.dirname(rel_file), os.path.basename(rel_file))
        if not owners:
            continue
        # A test helper header (test_util.h, testutil.h, ...) is written for the tests beside
        # it and may include what they link.
        if 'test' in os.path.basename(rel_file):
            owners = owners | tests_in_dir.get(os.path.dirname(rel_file), set())
        allowed = set().union(*(closure(o) for o in owners))
        check(rel_file, allowed, ' or '.join(sorted(owners)))

    if problems:
        print('\n'.join(sorted(set(problems))))
        print(f'{len(set(problems))} include(s) outside the including target\'s dependencies; '
              'add the owner to the target\'s DEPS (cmake/layers.cmake says which way edges may '
              'run)')
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
