#!/usr/bin/env bash
# Feeds scripts/check-sources.sh one snippet at a time: each "bad" snippet must be reported
# at the line of its fault, each "good" one not at all.
set -uo pipefail
check=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

# judge <line reported in file, or 0 for none> <file> <what the check reads> <what it was fed>
judge() {
    local line=$1 file=$2 input=$3 fed=$4
    local output
    output=$("$check" "$input")
    local status=$?
    if [ "$line" = 0 ]; then
        if [ $status -ne 0 ] || [ -n "$output" ]; then
            printf 'reported but fine:\n%s\n-> %s\n\n' "$fed" "$output"
            failures=$((failures + 1))
        fi
    elif [ $status -eq 0 ] || ! grep -q "^$file:$line: " <<<"$output"; then
        printf 'not reported at line %s:\n%s\n-> %s\n\n' "$line" "$fed" "$output"
        failures=$((failures + 1))
    fi
}

# expect <line reported, or 0 for none> <snippet>
expect() {
    printf '%s\n' "$2" >"$scratch/snippet.cpp"
    judge "$1" "$scratch/snippet.cpp" "$scratch/snippet.cpp" "$2"
}

# Awaits inside a condition.
expect 1 'if (co_await f()) return;'
expect 1 '    if (!co_await f())'
expect 1 'while (co_await next()) {}'
expect 1 'switch (co_await kind()) {}'
expect 2 'if (ready &&
    co_await f())'
expect 2 'if (
        co_await f()) {}'
expect 1 'if (auto r = co_await f(); r) {}'
# Awaits in a chain or a ?:.
expect 1 'ok = co_await a() || co_await b();'
expect 1 'const bool ok = ready && co_await f();'
expect 1 'return co_await f() && ready;'
expect 1 'x = flag ? co_await a() : b;'
expect 1 'x = flag ? a : co_await b();'
expect 1 'x = co_await f() ? 1 : 2;'
expect 1 'ok = co_await a()
    || co_await b();'
expect 2 'ok = first
    && co_await f();'
# One bad line among good ones is found.
expect 3 'const bool a = co_await f();
if (a) {}
if (a || co_await g()) {}'

# Bound to a local first, or nothing awaited where the operators are.
expect 0 'const bool ok = co_await f();
if (!ok) return;'
expect 0 'if (ready && done)
    co_await f();'
expect 0 'if (ready) { co_await f(); }'
expect 0 'auto &&value = co_await f();'
expect 0 'co_await run(std::forward<Args &&>(args)...);'
expect 0 'co_await f(); // if (co_await g()) would be wrong'
expect 0 '/* co_await a() || co_await b() */ co_await f();'
expect 0 '/*
if (co_await g())
*/'
expect 0 'co_await say("Sure? yes && no || maybe");'
expect 0 'co_await say(QStringLiteral("if (co_await x)"));'
expect 0 'const char c = '\''?'\''; co_await f();'
expect 0 'for (const auto &item : items) co_await f(item);'
expect 0 'co_await f(); const bool both = a && b;'

# Whole folders: every file is read and both are named.
mkdir -p "$scratch/tree/sub"
printf 'if (co_await f()) {}\n' >"$scratch/tree/a.cpp"
printf 'int x;\nx = y ? co_await f() : 0;\n' >"$scratch/tree/sub/b.h"
output=$("$check" "$scratch/tree")
if [ $? -eq 0 ] || ! grep -q 'tree/a.cpp:1: ' <<<"$output" || ! grep -q 'tree/sub/b.h:2: ' <<<"$output"; then
    printf 'folder not read whole:\n%s\n\n' "$output"
    failures=$((failures + 1))
fi

# File-local names: the files of one folder are one target; a later definition is reported.
# expect_names <line reported in b.cpp, or 0 for none> <a.cpp> <b.cpp>
expect_names() {
    rm -rf "$scratch/target" && mkdir -p "$scratch/target"
    printf '%s\n' "$2" >"$scratch/target/a.cpp"
    printf '%s\n' "$3" >"$scratch/target/b.cpp"
    judge "$1" "$scratch/target/b.cpp" "$scratch/target" "$2
--
$3"
}

expect_names 2 'namespace { const QColor kAccent(QStringLiteral("#6366F1")); }' 'namespace {
constexpr int kAccent = 1;
}'
expect_names 3 'namespace {
bool present(const std::optional<QString> &value) { return value.has_value(); }
}' 'Q_LOGGING_CATEGORY(lcB, "b")
namespace {
bool present(const std::optional<QString> &text)
{
    return text && !text->isEmpty();
}
}'
expect_names 1 'static int clamp(int v) { return v; }' 'static int clamp(int value) { return value; }'
expect_names 1 'const QString kArea = QStringLiteral("a");' 'const QString kArea = QStringLiteral("b");'
expect_names 2 'namespace { struct Row {}; }' 'namespace {
struct Row { int x; };
}'
# Functions of one name that a call with the same number of arguments could confuse.
expect_names 1 'namespace { QColor rgb(int r, int g, int b) { return {}; } }' 'namespace { Color rgb(uint8_t r, uint8_t g, uint8_t b) { return {}; } }'
expect_names 1 'namespace { QString text(const QJsonObject &o, const QString &k, int limit = -1) { return {}; } }' 'namespace { QString text(const QJsonObject &o, const QString &k) { return {}; } }'
# Types and return types written with a scope are read past.
expect_names 1 'namespace { const json::Page kPage{1}; }' 'static const std::array<int, 2> kPage{1, 2};'
expect_names 1 'static const json::Page kPage = json::Page();' 'const std::map<QString, int> kPage = {};'
expect_names 2 'namespace { std::optional<QString> optText(const QJsonObject &o, const QString &k) { return {}; } }' 'namespace {
std::optional<QString> optText(const QJsonObject &json, const char *key)
{
    return std::nullopt;
}
}'
expect_names 1 'static const QRegularExpression kPattern(QStringLiteral("a"));' 'static const std::regex kPattern("b");'
# Overloads that take different numbers of arguments, names in functions, classes or other
# namespaces, declarations, one alias twice, members defined outside their class: all
# compile together.
expect_names 0 'namespace { QLabel *fieldLabel() { return nullptr; } }' 'namespace { QLabel *fieldLabel(const QString &text, int size = 12) { return nullptr; } }'
expect_names 0 'void f() { const int kGap = 1; }' 'void g() { constexpr int kGap = 2; }'
expect_names 0 'struct A { static constexpr int kGap = 1; };' 'struct B { static constexpr int kGap = 2; };'
expect_names 0 'namespace a { namespace { int kGap = 1; } }' 'namespace b { namespace { int kGap = 2; } }'
expect_names 0 'namespace { int helper(int); }' 'namespace { int helper(int); }'
expect_names 0 'namespace { using Rows = QList<int>; }' 'namespace { using Rows = QList<int>; }'
expect_names 0 'int A::size() const { return 1; }' 'int B::size() const { return 2; }'
expect_names 0 'std::optional<int> A::size() const { return 1; }' 'std::optional<int> B::size() const { return 2; }'
expect_names 0 'const QString A::kName = QStringLiteral("a");' 'const QString B::kName = QStringLiteral("b");'
expect_names 0 'std::atomic<int> A::count{0};' 'std::atomic<int> B::count{0};'
expect_names 0 'A::~A() = default;' 'B::~B() {}'
expect_names 0 'QString kTitle = QStringLiteral("x"); // external: the linker would object' '// const QString kTitle = QStringLiteral("y");'
expect_names 0 'namespace { auto f = [](int x) { const int kGap = x; return kGap; }; }' 'namespace { const char *kText = "namespace { int kGap; }"; }'

# A failure the user may read carries a kind; a rethrow, a thrown variable or a factory is no
# new failure.
expect 1 'throw StateError(QStringLiteral("Invalid id."));'
expect 2 'if (!ok)
    throw std::runtime_error("bad");'
expect 2 'const int a = 1;
throw SshError(QStringLiteral("Closed"),
               detail);'
expect 0 'throw StateError(FailureKind::InvalidRecord, QStringLiteral("Invalid id."), {field});'
expect 0 'throw NetworkError(
    FailureKind::CloudUnreachable, message);'
expect 0 'throw;'
expect 0 'throw error;'
expect 0 'throw SshError::closed();'
expect 0 'throw TaskCancelled{};'
# A kind the throw is handed, a failure that sets its own kind, a sign-in signal caught by type.
expect 0 'void fail(FailureKind kind, const QString &said) { throw StateError(kind, said); }'
expect 2 'const FailureKind kind = kindOf(said);
throw StateError(said);'
expect 0 'throw tcpConnectFailure(host, port, error);'
expect 0 'throw LocalFileError(kind, message, path, reason);'
expect 0 'throw TwoFactorRequired(challenge);'

# Module dependencies: a module includes only what its CMakeLists.txt declares.
# expect_module <line reported in the include of feed/b/b.cpp, or 0 for none> <b's declaration> <include>
expect_module() {
    rm -rf "$scratch/modules" && mkdir -p "$scratch/modules/src/a" "$scratch/modules/src/features/b"
    printf 'set(TARVEX_SOURCE_ROOT x)\n' >"$scratch/modules/src/CMakeLists.txt"
    printf 'tarvex_module(a)\n' >"$scratch/modules/src/a/CMakeLists.txt"
    printf 'int a();\n' >"$scratch/modules/src/a/a.h"
    printf '%s\n' "$2" >"$scratch/modules/src/features/b/CMakeLists.txt"
    printf '#include <vector>\n%s\n' "$3" >"$scratch/modules/src/features/b/b.cpp"
    judge "$1" "$scratch/modules/src/features/b/b.cpp" "$scratch/modules" "$2
--
$3"
}

expect_module 2 'tarvex_module(b)' '#include "a/a.h"'
expect_module 2 'tarvex_module(b WIDGETS LIBS a)' '#include "a/a.h"'
expect_module 2 '# tarvex_module(b DEPENDS a)
tarvex_module(b)' '#include "a/a.h"'
expect_module 0 'tarvex_module(b DEPENDS a)' '#include "a/a.h"'
expect_module 0 'tarvex_module(b WIDGETS
  DEPENDS
    a
  LIBS Qt6::Widgets)' '#include "a/a.h"'
expect_module 0 'tarvex_module(b)' '#include "features/b/b.h"'
expect_module 0 'tarvex_module(b)' '#include "local.h"'
# Every form of include is read: angle brackets, paths from the including file's folder, and
# a macro, which cannot be read and is refused.
expect_module 2 'tarvex_module(b)' '#include <a/a.h>'
expect_module 2 'tarvex_module(b)' '#include "../../a/a.h"'
expect_module 2 'tarvex_module(b)' '#include "./a/a.h"'
expect_module 0 'tarvex_module(b DEPENDS a)' '#include "../../a/a.h"'
expect_module 3 'tarvex_module(b DEPENDS a)' '#define A_HEADER "a/a.h"
#include A_HEADER'
expect_module 2 'tarvex_module(b)' '#include "../nowhere/x.h"'
# Headers a module includes in its .ipp files count too.
expect_module 0 'tarvex_module(b)' ''
printf '#include "a/a.h"\n' >"$scratch/modules/src/features/b/b.ipp"
judge 1 "$scratch/modules/src/features/b/b.ipp" "$scratch/modules" 'b.ipp: #include "a/a.h"'
# A module that a declaration names but no folder defines.
rm -rf "$scratch/modules" && mkdir -p "$scratch/modules/src/a"
printf 'set(TARVEX_SOURCE_ROOT x)\n' >"$scratch/modules/src/CMakeLists.txt"
printf 'tarvex_module(a DEPENDS nowhere)\n' >"$scratch/modules/src/a/CMakeLists.txt"
judge 1 "$scratch/modules/src/a/CMakeLists.txt" "$scratch/modules" 'tarvex_module(a DEPENDS nowhere)'
# Declarations that run in a circle, through a third module.
mkdir -p "$scratch/modules/src/b" "$scratch/modules/src/c"
printf 'tarvex_module(a DEPENDS b)\n' >"$scratch/modules/src/a/CMakeLists.txt"
printf 'tarvex_module(b DEPENDS c)\n' >"$scratch/modules/src/b/CMakeLists.txt"
printf 'tarvex_module(c DEPENDS a)\n' >"$scratch/modules/src/c/CMakeLists.txt"
judge 1 "$scratch/modules/src/a/CMakeLists.txt" "$scratch/modules" 'a -> b -> c -> a'
printf 'tarvex_module(c)\n' >"$scratch/modules/src/c/CMakeLists.txt"
judge 0 "$scratch/modules/src/a/CMakeLists.txt" "$scratch/modules" 'a -> b -> c'

# Tooltips: only literals, catalogue texts and plainToolTip(...) go in as they stand.
expect 1 'label->setToolTip(job.name);'
expect 1 'status->setToolTip(QStringLiteral("Error: ") + message);'
expect 1 'item->setToolTip(compact() ? name : QString());'
expect 1 'chip->setToolTip(l10n().openHost(host.label));'
expect 2 'row.name->setText(name);
row.name->setToolTip(
    name);'
expect 0 'label->setToolTip(plainToolTip(job.name));'
expect 0 'button->setToolTip(on ? l10n().stop() : QStringLiteral("▶ (\"…\")"));'
expect 0 'item->setToolTip(compact() ? plainToolTip(label) : QString());'
expect 0 'group->setToolTip(t.addGroup());'

# Texts a person reads: a word literal given to a label, button, toast or tooltip, alone,
# wrapped or joined to other text, is reported; text without words and literals that are
# arguments of another call (a settings key) are not.
expect 1 'title->setText(QStringLiteral("Transfers"));'
expect 1 'auto *ok = new QPushButton(QStringLiteral("OK"));'
expect 1 'QLabel caption("Workspace");'
expect 1 'AppToast::error(this, settings, QStringLiteral("Unlock your vault first."));'
expect 1 'toastError(QStringLiteral("\"%1\" already exists.").arg(name));'
expect 1 'status->setText(QStringLiteral("Error: ") + message);'
expect 1 'kind->setText(image ? l10n().image() : QStringLiteral("Binary"));'
expect 2 'auto *label = new QLabel(
    rdp ? QStringLiteral("RDP client") : name);'
expect 0 'count->setText(QStringLiteral("%1 / %2").arg(done).arg(total));'
expect 0 'separator->setText(QStringLiteral("·"));'
expect 0 'more->setText(QStringLiteral("\u2026"));'
expect 0 'link->setText(QStringLiteral("<a href=\"#\">%1</a>").arg(t.download().toHtmlEscaped()));'
expect 0 'language->setText(languageLabel(settings.value(QStringLiteral("application_language"))));'
expect 0 'title->setText(l10n().transfers());'
expect 0 '// title->setText(QStringLiteral("Transfers"));'
# The same for titles, placeholders, errors, combo box items, dialog columns, empty lists and
# questions; an item's data, a value compared with and a listed name are not shown words.
expect 1 'setWindowTitle(QStringLiteral("Terminal Preferences"));'
expect 1 'dialog->setWindowTitle(mirror ? QStringLiteral("Mirror Preview") : t.syncPreview());'
expect 1 '_passphrase->setPlaceholderText(QStringLiteral("Key passphrase"));'
expect 1 'field->setError(QStringLiteral("Wrong or missing passphrase."));'
expect 1 'links->addItem(QStringLiteral("Skip symlinks"), int(SftpSymlinkMode::Skip));'
expect 1 'QVBoxLayout *column = makeDialogColumn(dialog, QStringLiteral("Edit Project"), 420);'
expect 1 'column->addWidget(makeEmptyText(QStringLiteral("No audit events found.")));'
expect 1 'co_await askConfirm(this, QStringLiteral("Delete \"") + name + QStringLiteral("\"?"), t.delete_());'
expect 0 'kind->addItem(t.localForward(), QStringLiteral("local"));'
expect 0 'port->setPlaceholderText(kind == QLatin1String("remote") ? QStringLiteral("8080") : QStringLiteral("3000"));'
expect 0 'username->setPlaceholderText(QStringLiteral("root"));'

[ $failures -eq 0 ] || { echo "$failures case(s) failed"; exit 1; }
