#!/usr/bin/env python3
"""Fails on an include of a module that the including module does not declare, and on
declared dependencies that run in a circle.

Every folder of the source tree whose CMakeLists.txt calls tarvex_module(<name> ... DEPENDS
<module>...) is one module; its files may include their own module's headers and those of
the modules it lists, nothing else. Include paths are read from the source root (the folder
whose CMakeLists.txt sets TARVEX_SOURCE_ROOT). Prints file:line: reason for each offence.
"""
import os
import re
import sys

MODULE_CALL = re.compile(r'tarvex_module\(\s*([A-Za-z0-9_]+)([^)]*)\)', re.S)
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
KEYWORDS = {'DEPENDS', 'LIBS', 'WIDGETS'}


def declared(cmake_text):
    match = MODULE_CALL.search(re.sub(r'#[^\n]*', '', cmake_text))
    if not match:
        return None
    name, rest = match.group(1), match.group(2).split()
    depends, section = set(), None
    for word in rest:
        if word in KEYWORDS:
            section = word
        elif section == 'DEPENDS':
            depends.add(word)
    return name, depends


def source_roots(roots):
    found = set()
    for root in roots:
        for folder, _, files in os.walk(root):
            if 'CMakeLists.txt' in files:
                with open(os.path.join(folder, 'CMakeLists.txt'), encoding='utf-8') as f:
                    if 'TARVEX_SOURCE_ROOT' in f.read():
                        found.add(os.path.normpath(folder))
    return found


def check(source_root):
    modules = {}  # folder relative to the source root -> (name, depends)
    for folder, _, files in os.walk(source_root):
        if 'CMakeLists.txt' in files:
            with open(os.path.join(folder, 'CMakeLists.txt'), encoding='utf-8') as f:
                module = declared(f.read())
            if module:
                modules[os.path.relpath(folder, source_root)] = module
    names = {name for name, _ in modules.values()}
    offences = []
    for rel, (name, depends) in sorted(modules.items()):
        for dep in sorted(depends - names):
            offences.append(f'{source_root}/{rel}/CMakeLists.txt:1: {name} depends on {dep}, which is no module')

    offences += cycles(source_root, modules)

    def owner(path):
        best = None
        for rel in modules:
            if (path + '/').startswith(rel + '/') and (best is None or len(rel) > len(best)):
                best = rel
        return best

    for rel, (name, depends) in sorted(modules.items()):
        for folder, _, files in os.walk(os.path.join(source_root, rel)):
            here = owner(os.path.relpath(folder, source_root))
            if here != rel:
                continue  # a module folder of its own
            for file in sorted(files):
                if not file.endswith(('.h', '.cpp')):
                    continue
                path = os.path.join(folder, file)
                with open(path, encoding='utf-8', errors='replace') as f:
                    for number, line in enumerate(f, 1):
                        match = INCLUDE.match(line)
                        if not match or '/' not in match.group(1):
                            continue
                        target = owner(os.path.dirname(match.group(1)))
                        if target is None or target == rel:
                            continue
                        other = modules[target][0]
                        if other not in depends:
                            offences.append(f'{path}:{number}: includes {match.group(1)} of module {other}, '
                                            f'which {name} does not declare (DEPENDS in {rel}/CMakeLists.txt)')
    return offences


def cycles(source_root, modules):
    """A declared dependency that leads back to its own module, once per circle."""
    depends = {name: deps for name, deps in modules.values()}
    folder = {name: rel for rel, (name, _) in modules.items()}
    offences, done = [], set()

    def walk(name, path):
        for dep in sorted(depends.get(name, ())):
            if dep in path:
                circle = path[path.index(dep):] + [dep]
                key = frozenset(circle)
                if key not in done:
                    done.add(key)
                    offences.append(f'{source_root}/{folder[circle[0]]}/CMakeLists.txt:1: '
                                    f'modules depend on each other in a circle: {" -> ".join(circle)}')
            elif dep in depends and dep not in finished:
                walk(dep, path + [dep])
        finished.add(name)

    finished = set()
    for name in sorted(depends):
        if name not in finished:
            walk(name, [name])
    return offences


def main(roots):
    offences = []
    for source_root in sorted(source_roots(roots or ['.'])):
        offences += check(source_root)
    for offence in offences:
        print(offence)
    return 1 if offences else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
