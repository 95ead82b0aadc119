#!/usr/bin/env python3
"""Fails on a word literal handed straight to a label, button, toast or tooltip.

Every text a person reads comes from the catalogue (l10n()), so a string literal with a
letter in it passed to a text, title, placeholder, label, tooltip or error setter, a combo
box item, a label, button, check box or action constructor, a dialog column or empty-list
text, a confirm question or a toast call is reported: alone, wrapped (QStringLiteral,
QLatin1String, QString, parentheses) or joined to other text (a prefix before a catalogue
text is just as English). A literal that is an argument of another call (a settings key in
value(...), a field name) is not shown and passes, and so is a combo box item's data (the
last of two or more arguments). Literals without letters once markup tags and %1
placeholders are taken out ("…", "·", "%1 / %2", "<b>%1</b>", digits) are fine, and so are
the few names below that read the same in every language (TMUX, sample logins).
"""
import re
import sys

from source_calls import argument, run

CALL = re.compile(r'(?:\b(?:setText|setToolTip|setWindowTitle|setPlaceholderText|setLabel|setTitle|setError'
                  r'|setStatusTip|setLabelText|setInformativeText|addItem|insertItem|addTab|addAction)'
                  r'|\bnew\s+(?:QLabel|QPushButton|QCheckBox|QRadioButton|QGroupBox|QAction)'
                  r'|\b(?:QLabel|QPushButton)\s+\w+|\bAppToast::(?:show|success|error)|\btoastError'
                  r'|\b(?:makeDialogColumn|makeEmptyText|makeOutlinedButton|makeElidedLabel|coloredText|plainText'
                  r'|plainLabel|askConfirm|showConfirmDialog)'
                  r'|\bQMessageBox::(?:information|warning|critical|question)|\bQInputDialog::get\w+)\s*\(')
ITEM_CALLS = ('addItem', 'insertItem')
# Names that read the same in every language: sample values of placeholders, the product's
# window title and tmux's name.
NAMES = {'root', 'localhost', 'Administrator', 'Windows Server', 'Tarvex Database', 'TMUX'}
WRAPPERS = {'', 'QStringLiteral', 'QLatin1String', 'QString', 'QLatin1StringView', 'QStringView'}
TAG = re.compile(r'<[^<>]*>')
ESCAPE = re.compile(r'\\(?:u[0-9A-Fa-f]{4}|U[0-9A-Fa-f]{8}|x[0-9A-Fa-f]+|[0-7]{1,3}|.)')
PLACEHOLDER = re.compile(r'%L?\d+')
COMPARED = re.compile(r'[=!]=\s*\w*\s*$')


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
            if all(name in WRAPPERS for name in calls) and not re.search(r'[=!]=\s*$', arg[:i]):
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
            # A wrapped literal compared with is a value, not a text: kind == QLatin1String("remote").
            calls.append('==' if COMPARED.search(arg[:i]) else name)
        elif c == ')' and calls:
            calls.pop()
        i += 1
    return found


def has_words(literal):
    if literal in NAMES:
        return False
    bare = TAG.sub('', PLACEHOLDER.sub('', ESCAPE.sub('', literal)))
    return any(c.isalpha() for c in bare)


def item_data_start(arg):
    """Where the last top-level argument of an item call begins (its data), or None with one argument."""
    depth, last, i = 0, None, 0
    while i < len(arg):
        c = arg[i]
        if c in '"\'':
            end = i + 1
            while end < len(arg) and arg[end] != c:
                end += 2 if arg[end] == '\\' else 1
            i = end + 1
            continue
        if c in '([{':
            depth += 1
        elif c in ')]}':
            depth -= 1
        elif c == ',' and depth == 0:
            last = i
        i += 1
    return last


def check(path):
    text = blank_comments(path.read_text(errors='replace'))
    found = []
    for match in CALL.finditer(text):
        arg = argument(text, match.end())
        data = item_data_start(arg) if match.group(0).rstrip('( \t\n').endswith(ITEM_CALLS) else None
        for literal, offset in shown_literals(arg):
            if data is not None and offset > data:
                continue
            if has_words(literal):
                line = text.count('\n', 0, match.end() + offset) + 1
                found.append(f'{path}:{line}: "{literal}" shown as it stands: take the text from the catalogue (l10n())')
    return found


if __name__ == '__main__':
    sys.exit(run(check, sys.argv[1:]))
