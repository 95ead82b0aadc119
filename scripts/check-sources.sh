#!/usr/bin/env bash
# Checks of the project's source rules that the compiler does not make. Each check prints
# the offending file:line with its reason; the script fails when any check found something.
# Without arguments it reads the project's sources; with arguments, those files or folders.
set -euo pipefail
scripts_dir=$(cd "$(dirname "$0")" && pwd)
if [ $# -gt 0 ]; then
    roots=("$@")
    ui_roots=("$@")
else
    cd "$(dirname "$0")/.."
    roots=(src platform tests bench)
    # Tests type literals into fields: only the app's own widgets are read.
    ui_roots=(src)
fi

failed=0
# The system's interpreter when there is one: a version manager's shim in front of
# python3 costs a second or more a call, and the script's test calls it a hundred times.
python=python3
[ -x /usr/bin/python3 ] && python=/usr/bin/python3

# GCC 12 miscompiles a co_await inside an if/while/switch condition, a ?: or a ||/&& chain
# when the awaited task really suspends: it resumes a destroyed frame. The result goes into
# a local first. Comments, string and character literals are blanked before looking, and
# a statement is read whole, across lines.
check_awaits_in_conditions() {
    local found
    found=$(find "${roots[@]}" -type f \( -name '*.cpp' -o -name '*.h' \) -print0 2>/dev/null \
        | sort -z | xargs -0 -r env LC_ALL=C awk '
        function report(line, why) { printf "%s:%d: co_await %s: bind the awaited result to a local first\n", FILENAME, line, why }
        # Closes the statement piece read so far: an await in it beside a ||, && or ?: is reported.
        function endPiece() {
            if (pieceAwait && pieceChain) report(pieceAwait, "in a ||/&& chain or ?:")
            pieceAwait = 0; pieceChain = 0
        }
        FNR == 1 { endPiece(); inBlockComment = 0; depth = 0; conditions = 0 }
        {
            line = $0
            # Blank comments and literals, keeping everything else in place.
            out = ""
            while (length(line) > 0) {
                if (inBlockComment) {
                    end = index(line, "*/")
                    if (end == 0) { line = ""; break }
                    line = substr(line, end + 2); inBlockComment = 0; out = out " "
                    continue
                }
                if (match(line, /\/\*|\/\/|"|'\''/) == 0) { out = out line; break }
                out = out substr(line, 1, RSTART - 1)
                token = substr(line, RSTART, RLENGTH)
                line = substr(line, RSTART + RLENGTH)
                if (token == "//") { line = ""; break }
                if (token == "/*") { inBlockComment = 1; continue }
                # A literal: skip to its unescaped closing quote.
                while (length(line) > 0) {
                    c = substr(line, 1, 1)
                    if (c == "\\") { line = substr(line, 3); continue }
                    line = substr(line, 2)
                    if (c == token) break
                }
                out = out token token
            }
            # Walk the tokens that matter: statement ends, parentheses, conditions, operators, awaits.
            rest = out
            while (match(rest, /[;{}()?]|\|\||&&|co_await|(^|[^A-Za-z0-9_])(if|while|switch)[ \t]*\(/)) {
                token = substr(rest, RSTART, RLENGTH)
                rest = substr(rest, RSTART + RLENGTH)
                if (token ~ /(if|while|switch)[ \t]*\($/) {
                    endPiece()
                    depth++
                    conditionDepth[++conditions] = depth
                } else if (token == "(") {
                    depth++
                } else if (token == ")") {
                    if (conditions > 0 && conditionDepth[conditions] == depth) { conditions--; endPiece() }
                    depth--
                } else if (token == ";" || token == "{" || token == "}") {
                    endPiece()
                } else if (token == "co_await") {
                    if (conditions > 0) report(FNR, "inside a condition")
                    else if (!pieceAwait) pieceAwait = FNR
                } else if (token == "&&" && substr(rest, 1, 1) ~ /[A-Za-z_.,)>]/) {
                    # An rvalue reference ("Type &&name"), not a chain.
                } else {
                    pieceChain = 1
                }
            }
        }
        END { endPiece() }
    ')
    if [ -n "$found" ]; then
        echo "$found"
        failed=1
    fi
}

# The Python checks, in one interpreter (its start costs more than a check of a snippet):
# - CI compiles each target's files in batches (scripts/build.sh): a name that two files of
#   one target keep file-local (anonymous namespace, static, namespace-scope const) is
#   defined twice in a batch.
# - Each module of src/ includes only its own headers and those of the modules its
#   CMakeLists.txt declares (DEPENDS), so no include can point up or close a cycle.
# - Qt shows a tooltip that starts with a tag as rich text: text from outside goes through
#   plainToolTip(), so a server's message cannot load images or files on hover.
# - Every text a person reads comes from the catalogue: a word literal handed to a label,
#   button, toast or tooltip is English in every language.
# - So does every failure: a new throw without a FailureKind fails (the ones left are counted
#   per file in scripts/throws_without_kind.txt).
check_python() {
    "$python" "$scripts_dir/check_sources.py" "${roots[@]}" -- "${ui_roots[@]}" || failed=1
}

check_awaits_in_conditions
check_python

exit "$failed"
