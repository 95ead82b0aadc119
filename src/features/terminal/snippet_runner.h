#pragma once

#include "inventory/host.h"
#include "inventory/snippet.h"
#include "features/terminal/command_restrictions_service.h"

#include <QByteArray>
#include <QList>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class TeamRuntimeAuditService;

// Running a snippet in an SSH terminal: the shared host's snippet right, the optional
// confirmation, the command restrictions of every line, the audit event, and the
// bytes that go to the session. The view shows what the outcome asks for.
class SnippetRunner {
public:
    struct Outcome {
        enum class Kind {
            NotAllowed,  // "Snippets are not allowed for this shared host."
            Unavailable, // the vault could not open the command
            Declined,    // the user did not confirm
            Blocked,     // a line is restricted: show the restriction dialog
            Ready,       // write `bytes` to the session
        };
        Kind kind = Kind::Declined;
        std::optional<CommandRestrictionMatch> blocked;
        QByteArray bytes;
    };
    // Asked for snippets that want a confirmation ("Run snippet \"<name>\"?").
    using Confirm = std::function<QCoro::Task<bool>(const Snippet &snippet)>;

    explicit SnippetRunner(TeamRuntimeAuditService &audit) : _audit(audit) {}

    // The snippets for the host's system, macOS, Linux, Windows, then all systems, each
    // group by name ignoring case.
    static QList<Snippet> forMenu(QList<Snippet> snippets, const Host &host);
    static bool menuOrder(const Snippet &a, const Snippet &b);
    // What a snippet sends before its line feed: the command without trailing white
    // space (line feeds included); empty when nothing is left.
    static QString commandOf(const Snippet &snippet);

    QCoro::Task<Outcome> run(Snippet snippet, Host host, std::optional<QString> sessionId, Confirm confirm);

private:
    TeamRuntimeAuditService &_audit;
};
