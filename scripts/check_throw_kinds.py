#!/usr/bin/env python3
"""Fails on a new throw whose failure carries no FailureKind.

A failure without a kind shows its English message in every language. The throws that have
none yet are counted per file name in throws_without_kind.txt beside this script (by name, so a
file that moves keeps its count); a file may have at most as many as it lists (none when it is
not listed). `--write` recounts the list, after throws got their kinds. A throw counts when it builds its
failure there (`throw StateError(...)`, `throw std::runtime_error(...)`) and names no
`FailureKind::`; a rethrow, a thrown variable and a factory (`SshError::closed()`,
`tcpConnectFailure(...)`) do not, nor does a throw that passes a FailureKind variable of its file
or builds a failure whose every constructor sets its kind (KINDED).
"""
import os
import re
import sys

THROW = re.compile(r'\bthrow\s+((?:std::)?[A-Za-z_]\w*(?:::[A-Z]\w*)*)\s*[({]([^;]*);', re.S)
LIST = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'throws_without_kind.txt')


# Thrown to end a task whose scope was cancelled: no failure, nobody is shown it. The sign-in
# forms catch the others by type: a second factor to ask for, a browser sign-in the user cancelled.
NOT_FAILURES = {'TaskCancelled', 'TwoFactorRequired', 'GoogleDesktopOAuthCancelled', 'SsoDesktopCancelled'}
# Failures whose every constructor gives the kind itself.
KINDED = {'AiProviderError', 'ArgumentError', 'GhosttyVtError', 'InvalidResponseError', 'LocalFileError',
          'QueryCancelledException', 'SodiumError'}
KIND_VARIABLE = re.compile(r'\bFailureKind\s*&?\s+(\w+)\b')


def kindless(text):
    """Line numbers of the throws in the text that name no kind."""
    lines = []
    variables = set(KIND_VARIABLE.findall(text))
    for match in THROW.finditer(text):
        name, arguments = match.group(1), match.group(2)
        if name in NOT_FAILURES or name in KINDED or 'FailureKind::' in arguments:
            continue
        if name[0].islower() and not name.startswith('std::'):
            continue
        if any(re.search(r'\b' + re.escape(variable) + r'\b', arguments) for variable in variables):
            continue
        lines.append(text.count('\n', 0, match.start()) + 1)
    return lines


def counts(roots):
    found = {}
    for root in roots:
        paths = [root] if os.path.isfile(root) else [
            os.path.join(folder, file) for folder, _, files in os.walk(root) for file in files]
        for path in sorted(paths):
            if path.endswith(('.h', '.cpp', '.ipp')):
                with open(path, encoding='utf-8', errors='replace') as f:
                    lines = kindless(f.read())
                if lines:
                    found.setdefault(os.path.basename(path), []).extend((path, number) for number in lines)
    return found


def allowed():
    listed = {}
    if os.path.exists(LIST):
        with open(LIST, encoding='utf-8') as f:
            for line in f:
                if line.strip() and not line.startswith('#'):
                    count, path = line.split(None, 1)
                    listed[path.strip()] = int(count)
    return listed


def main(roots, write=False):
    found = counts(roots)
    if write:
        with open(LIST, 'w', encoding='utf-8') as f:
            f.write('# Throws without a FailureKind that are left, per file (scripts/check_throw_kinds.py).\n')
            for name, places in sorted(found.items()):
                f.write(f'{len(places)} {name}\n')
        return 0
    listed = allowed()
    offences = 0
    for name, places in sorted(found.items()):
        if len(places) > listed.get(name, 0):
            offences += 1
            for path, number in places:
                print(f'{path}:{number}: throws without a FailureKind ({len(places)} in {name}, '
                      f'{listed.get(name, 0)} allowed by scripts/throws_without_kind.txt): '
                      f'give the failure a kind and its arguments')
    return 1 if offences else 0


if __name__ == '__main__':
    arguments = sys.argv[1:]
    sys.exit(main([a for a in arguments if a != '--write'] or ['src'], '--write' in arguments))
