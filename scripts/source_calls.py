"""What the source checks share: the text of a call's arguments, and a run over files."""
import pathlib


def argument(text, start):
    """The text between the call's parentheses, from `start` (just after its opening one)."""
    depth, i = 1, start
    while i < len(text) and depth:
        if text[i] == '"':
            i += 1
            while i < len(text) and text[i] != '"':
                i += 2 if text[i] == '\\' else 1
        elif text[i] == '(':
            depth += 1
        elif text[i] == ')':
            depth -= 1
        i += 1
    return text[start:i - 1]


def run(check, roots):
    """Prints what `check` finds in every C++ file under `roots` (files or folders); 1 when anything."""
    found = []
    for root in roots:
        root = pathlib.Path(root)
        files = [root] if root.is_file() else sorted(p for p in root.rglob('*') if p.suffix in ('.cpp', '.h'))
        for path in files:
            found += check(path)
    for line in found:
        print(line)
    return 1 if found else 0
