#!/usr/bin/env python3
"""Checks the message catalogue's language files and writes its C++ classes.

en.json declares every message: its English text, its arguments (name and type, in
the order of the C++ parameters) and, for counted messages, the plural forms.
Every other <language>.json gives each message's text in that language; the
arguments come from en.json and may be placed anywhere in the text.

A counted message has, in each language, the forms zero and one (for exactly 0 and
exactly 1) and one form per CLDR category of that language's rule for whole numbers
(Russian: one, few, many, other).

  generate_catalogue.py --data DIR --check          only check the files
  generate_catalogue.py --data DIR --out DIR        check, then write the C++ sources

Placeholders: {name} sets in an argument, {count:plural} the chosen plural form of
the argument count (inside a form, {count} is the count's digits); {{ and }} are
literal braces.
"""

import argparse
import json
import os
import re
import sys

REFERENCE = "en"
ARG_TYPES = {"text", "integer", "object"}
PLURAL_FORMS = ("zero", "one", "two", "few", "many", "other")
# The CLDR categories of each language's rule for whole numbers. Spanish and French
# also have "many" (a million and up), but with the count as digits its text is
# the other form's, so they name no form for it.
CLDR_CATEGORIES = {
    "de": ("one", "other"),
    "en": ("one", "other"),
    "es": ("one", "other"),
    "fr": ("one", "other"),
    "ru": ("one", "few", "many", "other"),
    "tr": ("one", "other"),
    "uz": ("one", "other"),
    "zh": ("other",),
}
CPP_KEYWORDS = {
    "alignas", "alignof", "and", "and_eq", "asm", "auto", "bitand", "bitor", "bool", "break",
    "case", "catch", "char", "class", "compl", "concept", "const", "consteval", "constexpr",
    "constinit", "const_cast", "continue", "co_await", "co_return", "co_yield", "decltype",
    "default", "delete", "do", "double", "dynamic_cast", "else", "enum", "explicit", "export",
    "extern", "false", "float", "for", "friend", "goto", "if", "inline", "int", "long",
    "mutable", "namespace", "new", "noexcept", "not", "not_eq", "nullptr", "operator", "or",
    "or_eq", "private", "protected", "public", "register", "reinterpret_cast", "requires",
    "return", "short", "signed", "sizeof", "static", "static_assert", "static_cast", "struct",
    "switch", "template", "this", "thread_local", "throw", "true", "try", "typedef", "typeid",
    "typename", "union", "unsigned", "using", "virtual", "void", "volatile", "wchar_t", "while",
    "xor", "xor_eq", "signals", "slots", "emit", "localeName",
}
TOKEN = re.compile(r"\{\{|\}\}|\{([A-Za-z_][A-Za-z0-9_]*)(:plural)?\}|[{}]|[^{}]+")


class DataError(Exception):
    pass


def plural_forms(language):
    """The forms a counted message needs in a language, in PLURAL_FORMS order."""
    needed = {"zero", "one", *CLDR_CATEGORIES[language]}
    return tuple(form for form in PLURAL_FORMS if form in needed)


def spoken_list(words):
    return words[0] if len(words) == 1 else ", ".join(words[:-1]) + " and " + words[-1]


def member_name(key):
    return key + "_" if key in CPP_KEYWORDS else key


def parse(text, where):
    """Splits a text into ("lit", s), ("arg", name) and ("plural", name) pieces."""
    pieces = []
    for m in TOKEN.finditer(text):
        token = m.group(0)
        if token in ("{{", "}}"):
            literal = token[0]
        elif m.group(1):
            pieces.append(("plural" if m.group(2) else "arg", m.group(1)))
            continue
        elif token in ("{", "}"):
            raise DataError(f"{where}: lone '{token}' (write {{{{ or }}}} for a brace)")
        else:
            literal = token
        if pieces and pieces[-1][0] == "lit":
            pieces[-1] = ("lit", pieces[-1][1] + literal)
        else:
            pieces.append(("lit", literal))
    return pieces


def load(path):
    with open(path, encoding="utf-8") as f:
        try:
            return json.load(f)
        except json.JSONDecodeError as e:
            raise DataError(f"{path}: {e}")


class Message:
    def __init__(self, key, entry, where):
        if not isinstance(entry, dict) or not isinstance(entry.get("text"), str):
            raise DataError(f"{where}: {key}: needs an object with a \"text\"")
        self.key = key
        self.args = []
        for arg in entry.get("args", []):
            if arg.get("type") not in ARG_TYPES or not re.fullmatch(r"[a-z][A-Za-z0-9]*", arg.get("name", "")):
                raise DataError(f"{where}: {key}: bad argument {arg}")
            self.args.append((arg["name"], arg["type"]))
        names = [n for n, _ in self.args]
        if len(set(names)) != len(names):
            raise DataError(f"{where}: {key}: an argument is declared twice")
        self.plural_arg = None
        for kind, name in parse(entry["text"], f"{where}: {key}"):
            if kind == "plural":
                self.plural_arg = name
        if self.plural_arg and dict(self.args).get(self.plural_arg) != "integer":
            raise DataError(f"{where}: {key}: the plural argument must be a declared integer")
        if bool(self.plural_arg) != ("plural" in entry):
            raise DataError(f"{where}: {key}: {{x:plural}} and \"plural\" forms go together")
        self.english = Translation(self, entry, where, REFERENCE)


class Translation:
    """One language's text of a message, checked against the message's arguments."""

    def __init__(self, message, value, where, language):
        where = f"{where}: {message.key}"
        if isinstance(value, str):
            value = {"text": value}
        if not isinstance(value, dict) or not isinstance(value.get("text"), str):
            raise DataError(f"{where}: needs a text")
        self.text = parse(value["text"], where)
        self.forms = {}
        if message.plural_arg:
            forms = value.get("plural")
            needed = plural_forms(language)
            if not isinstance(forms, dict):
                raise DataError(f"{where}: needs the plural forms {spoken_list(needed)}")
            missing = [form for form in needed if form not in forms]
            extra = sorted(set(forms) - set(needed))
            if missing or extra:
                fault = (f"{spoken_list(missing)} {'is' if len(missing) == 1 else 'are'} missing" if missing else
                         f"{spoken_list(extra)} {'is' if len(extra) == 1 else 'are'} not among them")
                raise DataError(f"{where}: needs the plural forms {spoken_list(needed)}; {fault}")
            for form in needed:
                self.forms[form] = parse(forms[form], f"{where} ({form})")
                for kind, name in self.forms[form]:
                    if kind != "lit" and (kind == "plural" or name != message.plural_arg):
                        raise DataError(f"{where} ({form}): only {{{message.plural_arg}}} may stand in a form")
        elif "plural" in value:
            raise DataError(f"{where}: has plural forms but the message counts nothing")
        unused = value.get("unused", [])
        declared = [n for n, _ in message.args]
        used = [name for kind, name in self.text if kind != "lit"]
        if message.plural_arg and ("plural", message.plural_arg) not in self.text:
            raise DataError(f"{where}: the text must set in {{{message.plural_arg}:plural}}")
        for name in used:
            if name not in declared:
                raise DataError(f"{where}: unknown argument {{{name}}}")
        for name in declared:
            count = used.count(name) + (1 if name in unused else 0)
            if count != 1:
                raise DataError(f"{where}: argument {{{name}}} must be used exactly once (found {count})")
        for name in unused:
            if name not in declared:
                raise DataError(f"{where}: \"unused\" names an unknown argument {name}")


def read_catalogue(data_dir):
    """Returns (messages in order, {language: {key: Translation}}); raises DataError."""
    files = sorted(f for f in os.listdir(data_dir) if f.endswith(".json"))
    if f"{REFERENCE}.json" not in files:
        raise DataError(f"{data_dir}: {REFERENCE}.json is missing")
    reference = load(os.path.join(data_dir, f"{REFERENCE}.json"))
    messages = []
    for key, entry in reference.items():
        if key.startswith("@"):
            continue
        if not re.fullmatch(r"[a-z][A-Za-z0-9]*", key):
            raise DataError(f"{REFERENCE}.json: bad key {key}")
        messages.append(Message(key, entry, f"{REFERENCE}.json"))
    languages = {REFERENCE: {m.key: m.english for m in messages}}
    errors = []
    for name in files:
        language = name[:-5]
        if language == REFERENCE:
            continue
        if not re.fullmatch(r"[a-z]{2}", language):
            raise DataError(f"{name}: a language file is named by its two-letter code")
        if language not in CLDR_CATEGORIES:
            raise DataError(f"{name}: the generator knows no plural rule for this language")
        data = load(os.path.join(data_dir, name))
        keys = {k for k in data if not k.startswith("@")}
        for key in sorted({m.key for m in messages} - keys):
            errors.append(f"{name}: missing key {key}")
        for key in sorted(keys - {m.key for m in messages}):
            errors.append(f"{name}: key {key} is not in {REFERENCE}.json")
        translations = {}
        for message in messages:
            if message.key in data:
                try:
                    translations[message.key] = Translation(message, data[message.key], name, language)
                except DataError as e:
                    errors.append(str(e))
        languages[language] = translations
    if errors:
        raise DataError("\n".join(errors))
    return messages, dict(sorted(languages.items()))


# C++ output -------------------------------------------------------------------

CPP_TYPES = {"text": "const QString &", "integer": "qint64 ", "object": "const QVariant &"}
HEADER_NOTE = "// Generated from src/l10n/data by src/l10n/generate_catalogue.py; edit the data, not this file.\n"


def cpp_literal(s):
    out = []
    for ch in s:
        if ch in "\\\"":
            out.append("\\" + ch)
        elif ch == "\n":
            out.append("\\n")
        elif ch == "\t":
            out.append("\\t")
        elif ord(ch) < 0x20:
            out.append("\\x%02x" % ord(ch))
        else:
            out.append(ch)
    return 'QStringLiteral(u"' + "".join(out) + '")'


def cpp_value(name, kind):
    return {"text": name, "integer": f"QString::number({name})", "object": f"{name}.toString()"}[kind]


# The chosen form's local; argument names have no underscore, so it cannot clash.
FORM_LOCAL = "form_"


def cpp_join(pieces, args, plural):
    parts = []
    for kind, value in pieces:
        if kind == "lit":
            parts.append(cpp_literal(value))
        elif kind == "arg":
            parts.append(cpp_value(value, args[value]))
        else:
            parts.append(plural)
    return " + ".join(parts) if parts else "QString()"


def signature(message, used=None):
    params = []
    for name, kind in message.args:
        params.append(CPP_TYPES[kind] + (name if used is None or name in used else "/*" + name + "*/"))
    return f"{member_name(message.key)}({', '.join(params)}) const"


def class_name(language):
    return "AppLocalizations" + language.capitalize()


def write_if_changed(path, content):
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            if f.read() == content:
                return
    with open(path, "w", encoding="utf-8") as f:
        f.write(content)


def base_header(messages, languages):
    lines = [HEADER_NOTE, "#pragma once\n",
             "#include <QList>", "#include <QLocale>", "#include <QString>", "#include <QVariant>",
             "#include <memory>\n",
             "// The message catalogue: one member per message; a subclass per language.",
             "// A catalogue is immutable and holds nothing but its locale name.",
             "// This header carries no text, so that editing a text rebuilds only its language's",
             "// source; each member's English text and context stand in src/l10n/data/en.json.",
             "class AppLocalizations {",
             "public:",
             "    explicit AppLocalizations(QString localeName) : localeName(std::move(localeName)) {}",
             "    virtual ~AppLocalizations() = default;",
             "    AppLocalizations(const AppLocalizations &) = delete;",
             "    AppLocalizations &operator=(const AppLocalizations &) = delete;\n",
             "    // The canonical name of the catalogue's language (\"de\", \"en\", ...).",
             "    const QString localeName;\n",
             f"    // {', '.join(languages)}, in this order.",
             "    static const QList<QLocale> &supportedLocales();",
             "    // By language code alone; territory and script play no part.",
             "    static bool isSupported(const QLocale &locale);\n"]
    for message in messages:
        lines.append(f"    virtual QString {signature(message)} = 0;")
    lines += ["};\n",
              "// A new catalogue for the locale's language; throws StateError for any other language.",
              "std::unique_ptr<AppLocalizations> lookupAppLocalizations(const QLocale &locale);\n"]
    return "\n".join(lines)


def base_source(languages):
    includes = "\n".join(f'#include "l10n/generated/app_localizations_{l}.h"' for l in languages)
    codes = ", ".join(f'QStringLiteral("{l}")' for l in languages)
    branches = "\n".join(
        f'    if (code == QLatin1String("{l}"))\n        return std::make_unique<{class_name(l)}>();' for l in languages)
    return f"""{HEADER_NOTE}
#include "l10n/generated/app_localizations.h"

{includes}
#include "core/errors.h"

namespace {{
const QStringList &supportedCodes()
{{
    static const QStringList codes{{{codes}}};
    return codes;
}}

QString languageCode(const QLocale &locale)
{{
    return QLocale::languageToCode(locale.language());
}}
}} // namespace

const QList<QLocale> &AppLocalizations::supportedLocales()
{{
    static const QList<QLocale> locales = [] {{
        QList<QLocale> list;
        for (const QString &code : supportedCodes())
            list.append(QLocale(code));
        return list;
    }}();
    return locales;
}}

bool AppLocalizations::isSupported(const QLocale &locale)
{{
    return supportedCodes().contains(languageCode(locale));
}}

std::unique_ptr<AppLocalizations> lookupAppLocalizations(const QLocale &locale)
{{
    const QString code = languageCode(locale);
{branches}
    throw StateError(QStringLiteral("AppLocalizations.delegate failed to load unsupported locale \\"%1\\". "
                                    "This is likely an issue with the localizations generation tool. "
                                    "Please report it to the Tarvex developers with a sample app and the "
                                    "catalogue generator's configuration.")
                         .arg(locale.name()));
}}
"""


def language_header(language, messages, translations):
    cls = class_name(language)
    lines = [HEADER_NOTE, "#pragma once\n", '#include "l10n/generated/app_localizations.h"\n',
             f"class {cls} final : public AppLocalizations {{", "public:",
             f'    {cls}() : AppLocalizations(QStringLiteral("{language}")) {{}}\n']
    for message in messages:
        lines.append(f"    QString {signature(message)} override;")
    lines.append("};\n")
    return "\n".join(lines)


def plural_choice(message, translation, args):
    """Sets FORM_LOCAL to the form the count takes; a category without a form takes other."""
    lines = [f"    QString {FORM_LOCAL};", f"    switch (pluralFormFor(localeName, {message.plural_arg})) {{"]
    for form, pieces in translation.forms.items():
        if form != "other":
            lines += [f"    case PluralCategory::{form.capitalize()}:",
                      f"        {FORM_LOCAL} = {cpp_join(pieces, args, None)};", "        break;"]
    lines += ["    default:", f"        {FORM_LOCAL} = {cpp_join(translation.forms['other'], args, None)};", "    }", ""]
    return "\n".join(lines)


def language_source(language, messages, translations):
    cls = class_name(language)
    out = [HEADER_NOTE, f'#include "l10n/generated/app_localizations_{language}.h"\n',
           '#include "l10n/plural_rules.h"\n']
    for message in messages:
        t = translations[message.key]
        args = dict(message.args)
        used = {v for k, v in t.text if k != "lit"}
        body = plural_choice(message, t, args) if message.plural_arg else ""
        body += f"    return {cpp_join(t.text, args, FORM_LOCAL)};\n"
        out.append(f"QString {cls}::{signature(message, used)}\n{{\n{body}}}\n")
    return "\n".join(out)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--data", required=True)
    parser.add_argument("--out")
    parser.add_argument("--check", action="store_true")
    options = parser.parse_args()
    try:
        messages, languages = read_catalogue(options.data)
    except DataError as e:
        print(f"message catalogue: {e}", file=sys.stderr)
        return 1
    if options.check:
        print(f"message catalogue: {len(messages)} messages in {len(languages)} languages ({', '.join(languages)}): ok")
        return 0
    if not options.out:
        parser.error("--out or --check is needed")
    os.makedirs(options.out, exist_ok=True)
    write_if_changed(os.path.join(options.out, "app_localizations.h"), base_header(messages, list(languages)))
    write_if_changed(os.path.join(options.out, "app_localizations.cpp"), base_source(list(languages)))
    for language, translations in languages.items():
        write_if_changed(os.path.join(options.out, f"app_localizations_{language}.h"),
                         language_header(language, messages, translations))
        write_if_changed(os.path.join(options.out, f"app_localizations_{language}.cpp"),
                         language_source(language, messages, translations))
    return 0


if __name__ == "__main__":
    sys.exit(main())
