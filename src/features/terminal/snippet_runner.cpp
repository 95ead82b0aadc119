/*
 * Selects and orders snippets for a host and decides whether one may run. run checks the host's
 * right, the command, the confirmation and the restrictions in that order and returns at the first
 * that fails. It writes nothing to the terminal itself: the caller sends the bytes of a Ready
 * outcome. Policy refusals and successful runs are passed to the audit service, while unavailable
 * and declined snippets end without an event.
 */
#include "features/terminal/snippet_runner.h"

#include "inventory/team_runtime_audit_service.h"

#include <QJsonObject>
#include <algorithm>

// Names that differ only in case, such as "Deploy" and "deploy", compare as equal; the stable sort
// in forMenu then keeps them in the order they came.
bool SnippetRunner::menuOrder(const Snippet &a, const Snippet &b)
{
    const int rankA = snippet_os::sortOrder(a.os);
    const int rankB = snippet_os::sortOrder(b.os);
    if (rankA != rankB)
        return rankA < rankB;
    return a.name.toLower() < b.name.toLower();
}

QList<Snippet> SnippetRunner::forMenu(QList<Snippet> snippets, const Host &host)
{
    snippets.removeIf([&](const Snippet &snippet) { return !snippet_os::matchesHost(snippet.os, host.remoteOs); });
    std::stable_sort(snippets.begin(), snippets.end(), menuOrder);
    return snippets;
}

QString SnippetRunner::commandOf(const Snippet &snippet)
{
    QString command = snippet.command;
    // Only the end is cut: leading spaces and line feeds between commands stay, so "  ls" followed
    // by two line feeds gives "  ls".
    while (!command.isEmpty() && command.back().isSpace())
        command.chop(1);
    return command;
}

QCoro::Task<SnippetRunner::Outcome> SnippetRunner::run(Snippet snippet, Host host, std::optional<QString> sessionId,
                                                       Confirm confirm)
{
    using Kind = Outcome::Kind;
    const QJsonObject identity{{QStringLiteral("snippet_id"), snippet.id},
                               {QStringLiteral("snippet_name"), snippet.name}};
    if (host.isTeamHost && !host.allowSnippets) {
        co_await _audit.policyBlocked(host, QStringLiteral("snippets"),
                                      QStringLiteral("Snippets are not allowed for this shared host."), identity);
        co_return Outcome{Kind::NotAllowed, std::nullopt, {}};
    }
    const QString command = commandOf(snippet);
    if (command.isEmpty())
        co_return Outcome{Kind::Unavailable, std::nullopt, {}};
    if (snippet.confirmBeforeRun) {
        // Starts as false so that a missing confirm callback counts as a refusal, not as consent.
        bool confirmed = false;
        if (confirm)
            confirmed = co_await confirm(snippet);
        if (!confirmed)
            co_return Outcome{Kind::Declined, std::nullopt, {}};
    }
    // Every line is checked before any bytes are returned, so a match on the third line also holds
    // back the first two. Blank lines are skipped, and the rest are matched without surrounding
    // white space.
    for (const QString &line : command.split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty())
            continue;
        if (const auto match = CommandRestrictionsService::match(host, trimmed)) {
            QJsonObject metadata{{QStringLiteral("command"), trimmed},
                                 {QStringLiteral("matched"), match->matched},
                                 {QStringLiteral("pattern"), match->pattern}};
            co_await _audit.policyBlocked(
                host, QStringLiteral("command_restrictions"),
                QStringLiteral("Command blocked by Command Restrictions: ") + match->matched + QLatin1Char('.'),
                metadata);
            co_return Outcome{Kind::Blocked, match, {}};
        }
    }
    QJsonObject metadata = identity;
    // Without a session the key is still written, with a null value.
    metadata.insert(QStringLiteral("session_id"), sessionId ? QJsonValue(*sessionId) : QJsonValue());
    metadata.insert(QStringLiteral("command"), command);
    metadata.insert(QStringLiteral("source"), QStringLiteral("snippet"));
    // Awaited before the bytes are handed back, so the event is recorded ahead of the write and
    // says nothing about how the command ended.
    co_await _audit.record(host, QStringLiteral("snippet_executed"), QStringLiteral("Snippet executed"), metadata);
    // commandOf removed trailing line feeds, so exactly one ends the text and submits the last
    // line.
    co_return Outcome{Kind::Ready, std::nullopt, (command + QLatin1Char('\n')).toUtf8()};
}
