/*
 * Opens the sealed snippets of a fetched list, sorts the result, and posts copies of listed
 * snippets. An opened snippet keeps its sealed fields beside the clear command, so duplicate can
 * still tell that it is sealed and strip the clear text before sending.
 */
#include "inventory/snippets_notifier.h"

#include "core/errors.h"
#include "core/failure_kind.h"
#include "core/error_sink.h"

#include <algorithm>

SnippetsNotifier::SnippetsNotifier(ApiService &api, VaultAccess vault, QObject *parent)
    : RecordListNotifier<Snippet>(api, QStringLiteral("/snippets"), QStringLiteral("snippet"), parent), _vault(vault)
{
}

// Snippets are opened one after another, each awaited before the next. The stable sort keeps the
// incoming order of snippets that snippetLess ranks equal.
QCoro::Task<QList<Snippet>> SnippetsNotifier::prepared(QList<Snippet> snippets)
{
    QList<Snippet> opened;
    opened.reserve(snippets.size());
    for (Snippet &snippet : snippets)
        opened.append(co_await decryptSnippet(std::move(snippet)));
    std::stable_sort(opened.begin(), opened.end(), snippetLess);
    co_return opened;
}

QCoro::Task<Snippet> SnippetsNotifier::decryptSnippet(Snippet snippet)
{
    if (!snippet.encrypted())
        co_return snippet;
    if (!_vault.unlocked()) {
        snippet.decryptError = QStringLiteral("vault_locked");
        co_return snippet;
    }
    try {
        // The three dereferences rely on the encrypted() check above.
        const auto secret = co_await _vault.openItem(*snippet.encryptedBlob, *snippet.encryptedSnippetKey,
                                                     *snippet.nonce);
        // No secret is treated like a locked vault: the snippet stays in the list, unopened and
        // marked.
        if (!secret) {
            snippet.decryptError = QStringLiteral("vault_locked");
            co_return snippet;
        }
        Snippet opened = snippet;
        opened.command = json::textOr(*secret, QStringLiteral("command"));
        opened.description = json::textOrNone(*secret, QStringLiteral("description"));
        opened.decryptError = std::nullopt;
        co_return opened;
    } catch (const std::exception &failure) {
        // The context holds the id and yes/no flags, not the command or the sealed values.
        reportFailure(failure, QStringLiteral("vault"), QStringLiteral("snippets.decryptSnippet"), {{QStringLiteral("snippet_id"), snippet.id},
                                       {QStringLiteral("is_team_snippet"), snippet.isTeamSnippet},
                                       {QStringLiteral("has_encrypted_blob"), !snippet.encryptedBlob->isEmpty()},
                                       {QStringLiteral("has_nonce"), !snippet.nonce->isEmpty()},
                                       {QStringLiteral("has_encrypted_key"), !snippet.encryptedSnippetKey->isEmpty()}});
        snippet.decryptError = failureKind(failure);
    }
    co_return snippet;
}

QCoro::Task<> SnippetsNotifier::duplicate(qint64 id)
{
    const QList<Snippet> &list = state();
    const auto source = std::find_if(list.cbegin(), list.cend(), [id](const Snippet &s) { return s.id == id; });
    if (source == list.cend())
        throw StateError(FailureKind::SnippetNotFound, QStringLiteral("Snippet not found."));
    // Copied before the first co_await, so a list that changes during the request cannot leave the
    // iterator dangling.
    Snippet copy = *source;
    copy.name += QStringLiteral(" (Copy)");
    // The listed command and description may be opened text; a sealed copy must send just its
    // sealed fields.
    if (copy.encrypted()) {
        copy.command.clear();
        copy.description = std::nullopt;
    }
    QJsonObject body = copy.toJson();
    // toJson would write the cleared command as an empty string, so null replaces it.
    if (copy.encrypted())
        body.insert(QStringLiteral("command"), QJsonValue::Null);
    co_await create(body);
}
