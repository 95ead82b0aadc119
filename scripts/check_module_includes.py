#!/usr/bin/env python3
"""Fails on an include of a module that the including module does not declare, on an include
it cannot resolve, and on declared dependencies that run in a circle.

Every folder of the source tree whose CMakeLists.txt calls tarvex_module(<name> ... DEPENDS
<module>...) is one module; its files (.h, .cpp, .ipp, .inl) may include their own module's
headers and those of the modules it lists, nothing else. An include in quotes or angle brackets
names a file from the source root (the folder whose CMakeLists.txt sets TARVEX_SOURCE_ROOT) or,
for one in quotes, from the including file's folder ("../hosts/x.h", "./features/..."); an
include through a macro cannot be read and is refused. Prints file:line: reason for each offence.
With --unused, prints the declared dependencies that no file of the module includes instead.
"""
import os
import re
import sys

MODULE_CALL = re.compile(r'tarvex_module\(\s*([A-Za-z0-9_]+)([^)]*)\)', re.S)
INCLUDE = re.compile(r'^\s*#\s*include\b\s*(?:"([^"]+)"|<([^>]+)>|(.*\S))')
SOURCES = ('.h', '.cpp', '.ipp', '.inl')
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

    used = {rel: set() for rel in modules}
    for rel, (name, depends) in sorted(modules.items()):
        for folder, _, files in os.walk(os.path.join(source_root, rel)):
            here = owner(os.path.relpath(folder, source_root))
            if here != rel:
                continue  # a module folder of its own
            for file in sorted(files):
                if not file.endswith(SOURCES):
                    continue
                path = os.path.join(folder, file)
                with open(path, encoding='utf-8', errors='replace') as f:
                    for number, line in enumerate(f, 1):
                        match = INCLUDE.match(line)
                        if not match:
                            continue
                        quoted, angled, other = match.groups()
                        if other is not None:
                            offences.append(f'{path}:{number}: includes through a macro ({other}), which cannot be '
                                            f'checked: name the header')
                            continue
                        named = quoted or angled
                        found = resolve(source_root, folder, named, quoted is not None)
                        if found is None and owner(os.path.dirname(os.path.normpath(named))) is not None:
                            found = os.path.normpath(named)  # made by the build (a generated header)
                        if found is None:
                            if quoted is not None and named.startswith('.'):
                                offences.append(f'{path}:{number}: includes {named}, which is no file of the source '
                                                f'tree')
                            continue
                        target = owner(os.path.dirname(found))
                        if target is None or target == rel:
                            continue
                        other = modules[target][0]
                        used[rel].add(other)
                        if other not in depends:
                            offences.append(f'{path}:{number}: includes {named} of module {other}, '
                                            f'which {name} does not declare (DEPENDS in {rel}/CMakeLists.txt)')
    unused = [f'{source_root}/{rel}/CMakeLists.txt:1: {name} declares {dep} and includes none of it'
              for rel, (name, depends) in sorted(modules.items()) for dep in sorted(depends - used[rel])
              if dep in names]
    return offences, unused


def resolve(source_root, folder, named, quoted):
    """The included file relative to the source root, or None when it is none of the tree."""
    candidates = [os.path.join(source_root, named)]
    if quoted:
        candidates.insert(0, os.path.join(folder, named))
    for candidate in candidates:
        candidate = os.path.normpath(candidate)
        inside = os.path.relpath(candidate, source_root)
        if not inside.startswith('..') and os.path.isfile(candidate):
            return inside
    return None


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


def main(arguments):
    report_unused = '--unused' in arguments
    roots = [argument for argument in arguments if argument != '--unused']
    offences, unused = [], []
    for source_root in sorted(source_roots(roots or ['.'])):
        found, idle = check(source_root)
        offences += found
        unused += idle
    for line in unused if report_unused else offences:
        print(line)
    return 0 if report_unused else (1 if offences else 0)


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
