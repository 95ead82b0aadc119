#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

struct Host;

// One built-in rule an owner can enable on a shared host. Its id ("linux.firewall.ufw")
// is the key stored in the host's enabled-rule list.
struct CommandRestrictionRule {
    QString id;
    QString os;
    QString category;
    QString label;
    // Lower case; matched by CommandRestrictionsService::matchesPattern.
    QStringList patterns;
};

struct CommandRestrictionMatch {
    // The rule's label, or the custom pattern as the owner wrote it.
    QString matched;
    // The pattern that matched, as stored.
    QString pattern;

    bool operator==(const CommandRestrictionMatch &) const = default;
};

// The commands an owner forbids on a shared host: the built-in table and the host's own
// patterns. Matching is on the text of a typed line, so it holds people to the owner's
// wishes; it cannot stop someone who spells a command so that no pattern sees it.
class CommandRestrictionsService {
public:
    // The first enabled rule (in table order), then the first custom pattern, that
    // matches the line; none when the host has restrictions off.
    static std::optional<CommandRestrictionMatch> match(const Host &host, const QString &line);

    // The rules of one system, in table order; an unknown system gets the Linux rules.
    static QList<CommandRestrictionRule> rulesForOs(const std::optional<QString> &os);
    static const QList<CommandRestrictionRule> &allRules();
    // "linux", "macos", "windows" or "unknown".
    static QString normalizeOs(const std::optional<QString> &os);
    // "Linux" (also for unknown), "macOS" or "Windows".
    static QString osLabel(const std::optional<QString> &os);

    // Lower case, blanks collapsed, "sudo " dropped where a command starts, trimmed.
    static QString normalizeCommand(const QString &text);
    // `command` is already normalised. A pattern with a blank, "/" or "-" matches
    // anywhere; any other matches as a whole word ("-" and "_" belong to words).
    static bool matchesPattern(const QString &command, const QString &pattern);
};
