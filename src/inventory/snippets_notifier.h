#pragma once

#include "inventory/snippet.h"
#include "inventory/record_list_notifier.h"
#include "vault/vault_access.h"

// The account's snippets ("/snippets"): every fetch opens each sealed snippet and sorts
// the list (snippetLess). One snippet that does not open never stops the fetch: its
// outcome is its decrypt_error.
class SnippetsNotifier : public RecordListNotifier<Snippet> {
public:
    SnippetsNotifier(ApiService &api, VaultAccess vault, QObject *parent = nullptr);

    // POSTs a copy named "<name> (Copy)"; a sealed source's copy carries its triple and no
    // clear command. Throws before any request when the id is not in the list.
    QCoro::Task<> duplicate(qint64 id);

protected:
    QCoro::Task<QList<Snippet>> prepared(QList<Snippet> snippets) override;

private:
    QCoro::Task<Snippet> decryptSnippet(Snippet snippet);

    VaultAccess _vault;
};
