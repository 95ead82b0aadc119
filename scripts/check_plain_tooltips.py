#!/usr/bin/env python3
"""Fails on a tooltip fed with text that is not known to be plain.

Qt reads a tooltip whose first line holds a tag as rich text (which may load images and
files), so text from outside goes through plainToolTip(). A setToolTip argument, or each
branch of a ?: there, is a whole string literal, a catalogue text without arguments
(l10n().name(), t.name()), an empty QString() or plainToolTip(...); anything else is
reported at the line of the call.
"""
import re
import sys

from source_calls import argument, run

LITERAL = r'"(?:[^"\\]|\\.)*"'
PLAIN = re.compile(r'(' + LITERAL + r'|QStringLiteral\(' + LITERAL + r'\)|tr\(' + LITERAL + r'\)'
                   r'|l10n\(\)\.\w+\(\)|t\.\w+\(\)|QString\(\)|\{\})')
CALL = re.compile(r'\bsetToolTip\(')


def top_level_split(text, separator):
    """Splits at a separator outside parentheses and literals (":" of "::" excluded)."""
    parts, depth, current, i = [], 0, '', 0
    while i < len(text):
        c = text[i]
        if c == '"':
            end = i + 1
            while end < len(text) and text[end] != '"':
                end += 2 if text[end] == '\\' else 1
            current += text[i:end + 1]
            i = end + 1
            continue
        if c in '([{':
            depth += 1
        elif c in ')]}':
            depth -= 1
        if depth == 0 and c == separator and text[i:i + 2] != '::' and text[i - 1:i + 1] != '::':
            parts.append(current)
            current = ''
        else:
            current += c
        i += 1
    parts.append(current)
    return parts


def is_plain(branch):
    if PLAIN.fullmatch(branch):
        return True
    opening = 'plainToolTip('
    return branch.startswith(opening) and len(argument(branch, len(opening))) == len(branch) - len(opening) - 1


def branches(arg):
    parts = top_level_split(arg, '?')
    if len(parts) == 1:
        return [arg.strip()]
    return [branch.strip() for branch in top_level_split('?'.join(parts[1:]), ':')]


def check(path):
    text = path.read_text(errors='replace')
    found = []
    for match in CALL.finditer(text):
        arg = argument(text, match.end())
        if not all(is_plain(branch) for branch in branches(arg)):
            line = text.count('\n', 0, match.start()) + 1
            found.append(f'{path}:{line}: setToolTip with text that may be rich: pass it through plainToolTip()')
    return found


if __name__ == '__main__':
    sys.exit(run(check, sys.argv[1:]))
