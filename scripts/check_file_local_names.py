#!/usr/bin/env python3
"""Finds file-local names that two .cpp files of one target both define.

CI compiles each target's sources in batches (CMake's unity build): the files of a batch
become one translation unit, so a constant, function or type that two files each keep in
an anonymous namespace (or as `static`, or as a namespace-scope const) is defined twice.
Which files share a batch changes as files are added, so any two files of a target count.
Prints file:line of every later definition with the first one; exits 1 when it found any.
"""
import os
import re
import sys
from collections import defaultdict

TOKEN = re.compile(r'[A-Za-z_]\w*|::|->|\d[\w.\']*|\S')
QUALIFIERS = {'const', 'noexcept', 'override', 'final', 'volatile', '&', '&&', 'mutable'}
TYPE_KEYS = {'struct', 'class', 'union', 'enum'}


def blank(text):
    """Blanks comments, literals and preprocessor lines, keeping line breaks."""
    out = []
    i, n = 0, len(text)
    line_start = True
    while i < n:
        c = text[i]
        if line_start and c == '#':
            # A directive, with its continuation lines.
            while i < n and text[i] != '\n':
                if text[i] == '\\' and i + 1 < n and text[i + 1] == '\n':
                    out.append('\n')
                    i += 2
                    continue
                i += 1
            continue
        if c == '\n':
            line_start = True
            out.append(c)
            i += 1
            continue
        if not c.isspace():
            line_start = False
        if text.startswith('//', i):
            while i < n and text[i] != '\n':
                i += 1
            continue
        if text.startswith('/*', i):
            end = text.find('*/', i + 2)
            end = n if end < 0 else end + 2
            out.append(' ' + '\n' * text.count('\n', i, end))
            i = end
            continue
        raw = re.match(r'(?:u8|u|U|L)?R"([^(\s]*)\(', text[i:i + 40])
        if raw and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == '_')):
            close = ')' + raw.group(1) + '"'
            end = text.find(close, i + raw.end())
            end = n if end < 0 else end + len(close)
            out.append('""' + '\n' * text.count('\n', i, end))
            i = end
            continue
        if c in '"\'':
            if c == "'" and i > 0 and text[i - 1].isalnum():
                out.append(' ')  # digit separator
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != c and text[j] != '\n':
                j += 2 if text[j] == '\\' else 1
            out.append(c + c)
            i = j + 1
            continue
        out.append(c)
        i += 1
    return ''.join(out)


def tokens(text):
    for number, line in enumerate(blank(text).split('\n'), 1):
        for match in TOKEN.finditer(line):
            yield match.group(0), number


def drop_templates(statement):
    """Removes `template <...>` heads."""
    out = []
    i = 0
    while i < len(statement):
        if statement[i][0] == 'template' and i + 1 < len(statement) and statement[i + 1][0] == '<':
            depth, i = 0, i + 1
            while i < len(statement):
                depth += {'<': 1, '>': -1}.get(statement[i][0], 0)
                i += 1
                if depth == 0:
                    break
            continue
        out.append(statement[i])
        i += 1
    return out


def drop_macro_calls(statement):
    """Removes leading `MACRO(...)` calls that end without a semicolon."""
    while len(statement) > 1 and re.match(r'[A-Z][A-Z0-9_]+$', statement[0][0]) and statement[1][0] == '(':
        depth, i = 0, 1
        while i < len(statement):
            depth += {'(': 1, ')': -1}.get(statement[i][0], 0)
            i += 1
            if depth == 0:
                break
        statement = statement[i:]
    return statement


def top_level(statement):
    """Yields (index, token) outside parentheses and brackets."""
    depth = 0
    for index, (token, _) in enumerate(statement):
        if token in '([':
            depth += 1
        elif token in ')]':
            depth -= 1
        elif depth == 0:
            yield index, token


def declaration(statement, opens_body, file_local):
    """(kind, name, detail, line) for a namespace-scope statement, or None.

    kind is 'function' (detail: its parameters), 'alias' (detail: the aliased type) or
    'name' (variables and types). file_local says the statement sits in an anonymous
    namespace; elsewhere only what has internal linkage counts.
    """
    statement = drop_templates(drop_macro_calls(statement))
    words = [token for token, _ in statement]
    if not words or words[0] in {'namespace', 'extern', 'friend', 'static_assert', 'inline'}:
        return None
    if words[0] == 'using':
        if len(words) > 2 and words[2] == '=':
            return 'alias', words[1], ' '.join(words[3:]), statement[1][1]
        return None
    is_static = 'static' in words
    top = list(top_level(statement))
    top_words = [token for _, token in top]
    if words[0] in TYPE_KEYS:
        # A type (a forward declaration is no definition): the identifier after the keywords.
        if not opens_body:
            return None
        for index, token in top:
            if token == ':':
                return None  # unnamed
            if re.match(r'[A-Za-z_]\w*$', token) and token not in TYPE_KEYS and token != 'alignas':
                return 'name', token, '', statement[index][1]
        return None
    if '=' in top_words:
        # A variable with an initialiser (lambdas included).
        equals = top[top_words.index('=')][0]
        before = [(index, token) for index, token in top if index < equals]
        name_index, name = before[-1]
        if name == ']':
            return None
        if not file_local and not is_static and not ({'const', 'constexpr'} & set(words[:equals])):
            return None
        if not re.match(r'[A-Za-z_]\w*$', name) or _qualified(words, name_index):
            return None
        return 'name', name, '', statement[name_index][1]
    if '(' in words:
        first_paren = words.index('(')
        if first_paren == 0 or _qualified(words, first_paren - 1):
            return None  # a member defined outside its class, or a qualified name
        name = words[first_paren - 1]
        if not re.match(r'[A-Za-z_]\w*$', name) or name == 'operator' or 'operator' in words[:first_paren]:
            return None
        if first_paren == 1 and name.isupper():
            return None  # a macro
        if not opens_body:
            # A declaration, or a variable built by a constructor call.
            closing = _matching(words, first_paren)
            tail = words[closing + 1:]
            looks_like_call = all(w not in QUALIFIERS for w in tail) and first_paren >= 2 and \
                any(w in {'const', 'constexpr'} for w in words[:first_paren])
            if looks_like_call and (file_local or is_static or 'const' in words or 'constexpr' in words):
                return 'name', name, '', statement[first_paren - 1][1]
            return None
        if not file_local and not is_static:
            return None
        closing = _matching(words, first_paren)
        return 'function', name, _arity(words[first_paren + 1:closing]), statement[first_paren - 1][1]
    # A variable without initialiser, or with braces.
    names = [token for token in top_words if re.match(r'[A-Za-z_]\w*$', token)]
    if len(names) < 2:
        return None
    if not file_local and not is_static and not ({'const', 'constexpr'} & set(words)):
        return None
    last = [(index, token) for index, token in top if re.match(r'[A-Za-z_]\w*$', token)][-1]
    if _qualified(words, last[0]):
        return None
    return 'name', last[1], '', statement[last[0]][1]


def _qualified(words, name_index):
    """Whether the declared name is qualified (`Foo::kSize`, `Foo::~Foo`): a member
    defined outside its class. A qualified type before it (`json::Reader kX`) is not."""
    before = name_index - 1
    if before >= 0 and words[before] == '~':
        before -= 1
    return before >= 0 and words[before] == '::'


def _matching(words, open_index):
    depth = 0
    for index in range(open_index, len(words)):
        depth += {'(': 1, ')': -1}.get(words[index], 0)
        if depth == 0:
            return index
    return len(words) - 1


def _arity(words):
    """(fewest, most) arguments a parameter list takes."""
    params, current, depth = [], [], 0
    for word in words + [',']:
        if word in {'(', '<', '[', '{'}:
            depth += 1
        elif word in {')', '>', ']', '}'}:
            depth -= 1
        if word == ',' and depth == 0:
            params.append(current)
            current = []
        else:
            current.append(word)
    params = [p for p in params if p and p != ['void']]
    most = 1000 if any('...' in ''.join(p) for p in params) else len(params)
    return len([p for p in params if '=' not in p]), most


def definitions(path):
    """Yields (namespace path, kind, name, detail, line) of every file-local definition."""
    with open(path, encoding='utf-8', errors='replace') as source:
        text = source.read()
    scopes = []  # ('namespace', name, anonymous) | ('class',) | ('block',) | ('linkage',)
    statement = []
    recorded = False

    def namespace_path():
        # An anonymous namespace adds no scope to lookups: its names clash with the
        # enclosing namespace's statics.
        return '::'.join(scope[1] for scope in scopes if scope[0] == 'namespace' and not scope[2])

    def at_namespace_scope():
        return all(scope[0] in {'namespace', 'linkage'} for scope in scopes)

    def file_local():
        return any(scope[0] == 'namespace' and scope[2] for scope in scopes)

    def top_level_equals():
        return '=' in [token for _, token in top_level(drop_templates(drop_macro_calls(statement)))]

    parens = 0  # open parentheses of the statement: braces inside them are arguments
    for token, line in tokens(text):
        if not at_namespace_scope():
            if token == '{':
                scopes.append(('block',))
            elif token == '}':
                kind = scopes.pop()[0]
                if kind == 'function' and at_namespace_scope():
                    statement, recorded = [], False
            continue
        if token == '{' and parens == 0:
            statement = drop_macro_calls(statement)
            words = [w for w, _ in statement]
            if words[:1] == ['namespace'] or words[:2] == ['inline', 'namespace']:
                names = [w for w in words if w not in {'namespace', 'inline', '::'}]
                # `namespace a::b {` is one scope with one closing brace.
                scopes.append(('namespace', '::'.join(names) or '(anonymous)', not names))
                statement = []
                continue
            if words[:1] == ['extern'] and len(words) <= 2:
                scopes.append(('linkage',))
                statement = []
                continue
            found = None if recorded else declaration(statement, True, file_local())
            if found:
                yield (namespace_path(),) + found
            recorded = True
            heads = [w for w, _ in drop_templates(statement)]
            if heads[:1] and heads[0] in TYPE_KEYS and not top_level_equals():
                scopes.append(('class',))
            elif not top_level_equals() and '(' in heads:
                scopes.append(('function',))  # its body ends the statement
            else:
                scopes.append(('block',))  # an initialiser: the statement goes on to its ';'
            continue
        if token == '}' and parens == 0:
            if scopes:
                scopes.pop()
            statement, recorded = [], False
            continue
        if token == ';' and parens == 0:
            if statement and not recorded:
                found = declaration(statement + [(';', line)], False, file_local())
                if found:
                    yield (namespace_path(),) + found
            statement, recorded = [], False
            continue
        parens += {'(': 1, ')': -1}.get(token, 0)
        statement.append((token, line))


def target_of(path):
    """The target a source belongs to: one per module folder of src/ (src/<module>,
    src/features/<feature>) and one per test folder (tests/<folder>, tests/features/<feature>)."""
    parts = path.replace(os.sep, '/').lstrip('./').split('/')
    if parts[0] in {'src', 'tests'} and len(parts) > 3 and parts[1] == 'features':
        return '/'.join(parts[:3])
    if parts[0] == 'agent':
        return '/'.join(parts[:3])
    return '/'.join(parts[:2]) if len(parts) > 2 else path


def main(roots):
    files = []
    for root in roots:
        if os.path.isfile(root):
            files.append(root)
            continue
        for folder, _, names in os.walk(root):
            files.extend(os.path.join(folder, name) for name in names if name.endswith('.cpp'))
    seen = defaultdict(dict)  # target -> key -> (file, line, kind, detail)
    failed = False
    for path in sorted(files):
        target = target_of(path)
        for namespace, kind, name, detail, line in definitions(path):
            key = (namespace, name)
            first = seen[target].get(key)
            if first is None:
                seen[target][key] = (path, line, kind, detail)
                continue
            first_path, first_line, first_kind, first_detail = first
            if first_path == path:
                continue
            if kind == first_kind == 'function' and (detail[1] < first_detail[0] or first_detail[1] < detail[0]):
                continue  # overloads no call can confuse: they take different numbers of arguments
            if kind == first_kind == 'alias' and detail == first_detail:
                continue  # the same alias twice is allowed

            print(f'{path}:{line}: {name} is also defined in {first_path}:{first_line}; '
                  'one target compiles them together: share one definition or rename')
            failed = True
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:] or ['src', 'platform', 'tests', 'bench', 'agent']))
