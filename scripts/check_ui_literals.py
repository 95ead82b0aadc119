#!/usr/bin/env python3
"""Fails on a word literal handed straight to a label, button, toast or tooltip.

Every text a person reads comes from the catalogue (l10n()), so a string literal with a
letter in it passed to setText, setToolTip, a QLabel or QPushButton constructor or a toast
call is reported: alone, wrapped (QStringLiteral, QLatin1String, QString, parentheses) or
joined to other text (a prefix before a catalogue text is just as English). A literal that
is an argument of another call (a settings key in value(...), a field name) is not shown
and passes. Literals without letters once markup tags and %1 placeholders are taken out
("…", "·", "%1 / %2", "<b>%1</b>", digits) are fine.
"""
import re
import sys

from source_calls import argument, run

CALL = re.compile(r'(?:(?:->|\.)(?:setText|setToolTip)|\bnew\s+(?:QLabel|QPushButton)'
                  r'|\b(?:QLabel|QPushButton)\s+\w+|\bAppToast::(?:show|success|error)|\btoastError)\s*\(')
WRAPPERS = {'', 'QStringLiteral', 'QLatin1String', 'QString', 'QLatin1StringView', 'QStringView'}
TAG = re.compile(r'<[^<>]*>')
ESCAPE = re.compile(r'\\(?:u[0-9A-Fa-f]{4}|U[0-9A-Fa-f]{8}|x[0-9A-Fa-f]+|[0-7]{1,3}|.)')
PLACEHOLDER = re.compile(r'%L?\d+')


def blank_comments(text):
    """Comments become spaces (lines kept), literals stay as they are."""
    out, i = [], 0
    while i < len(text):
        if text.startswith('//', i):
            end = text.find('\n', i)
            end = len(text) if end < 0 else end
            out.append(' ' * (end - i))
            i = end
        elif text.startswith('/*', i):
            end = text.find('*/', i + 2)
            end = len(text) if end < 0 else end + 2
            out.append(re.sub(r'[^\n]', ' ', text[i:end]))
            i = end
        elif text[i] in '"\'':
            quote, end = text[i], i + 1
            while end < len(text) and text[end] != quote:
                end += 2 if text[end] == '\\' else 1
            out.append(text[i:end + 1])
            i = end + 1
        else:
            out.append(text[i])
            i += 1
    return ''.join(out)


def shown_literals(arg):
    """The literals of an argument that reach the widget (those inside no call but wrappers),
    each with its offset in the argument."""
    found, calls, i = [], [], 0
    while i < len(arg):
        c = arg[i]
        if c == '"':
            end = i + 1
            while end < len(arg) and arg[end] != '"':
                end += 2 if arg[end] == '\\' else 1
            if all(name in WRAPPERS for name in calls):
                found.append((arg[i + 1:end], i))
            i = end + 1
            continue
        if c == "'":
            end = i + 1
            while end < len(arg) and arg[end] != "'":
                end += 2 if arg[end] == '\\' else 1
            i = end + 1
            continue
        if c == '(':
            name = re.search(r'([A-Za-z_]\w*)?\s*$', arg[:i]).group(1) or ''
            calls.append(name)
        elif c == ')' and calls:
            calls.pop()
        i += 1
    return found


def has_words(literal):
    bare = TAG.sub('', PLACEHOLDER.sub('', ESCAPE.sub('', literal)))
    return any(c.isalpha() for c in bare)


def check(path):
    text = blank_comments(path.read_text(errors='replace'))
    found = []
    for match in CALL.finditer(text):
        arg = argument(text, match.end())
        for literal, offset in shown_literals(arg):
            if has_words(literal):
                line = text.count('\n', 0, match.end() + offset) + 1
                found.append(f'{path}:{line}: "{literal}" shown as it stands: take the text from the catalogue (l10n())')
    return found


if __name__ == '__main__':
    sys.exit(run(check, sys.argv[1:]))
