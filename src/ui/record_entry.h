#pragma once

#include "l10n/localization_scope.h"
#include "ui/line_icons.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QVariant>
#include <optional>

// A small rounded label drawn in a row or card: tinted with its colour (filled) or outlined.
struct RecordTag {
    QString text;
    QColor color;
    bool filled = true;

    bool operator==(const RecordTag &) const = default;
};

// A button drawn in a row (rows only): its icon, colour and tooltip; a disabled one is
// drawn dim and ignores clicks.
struct RecordAction {
    LineIcon icon = LineIcon::Check;
    QColor color;
    QString toolTip;
    bool enabled = true;

    bool operator==(const RecordAction &) const = default;
};

// One line of a record list: a record (row or card), a group header (full width,
// collapsible), a note (full width, dim text) or a break (full width, blank: the cards
// after it start a row of their own). Everything a row or card shows is here, so two
// equal entries draw the same and a changed record changes one entry.
struct RecordEntry {
    enum class Kind { Record, Group, Note, Break };

    Kind kind = Kind::Record;
    // Identity across changes: the same record keeps its key while its texts change.
    QString key;
    LineIcon icon = LineIcon::Server;
    QColor iconColor;
    QString title;
    // Rows: after the title; cards: below it.
    QString subtitle;
    bool monoSubtitle = false;
    // Cards only: dim lines below the subtitle.
    QStringList details;
    // Rows: before the title; cards: above the icon.
    std::optional<RecordTag> leadTag;
    // Beside the title.
    QList<RecordTag> tags;
    // Rows: at the right; cards: at the bottom.
    QList<RecordTag> badges;
    // Drawn by the view's mark painter: rows after the tags, cards at the top left.
    QVariant mark;
    // A status dot: rows at the left, cards at the top left with `status` beside it.
    std::optional<QColor> dot;
    QString status;
    std::optional<RecordAction> action;
    bool hasMenu = true;
    // Rows and notes: extra left margin (members of a group).
    int indent = 0;
    // Groups: the number of members and whether they are hidden.
    int count = 0;
    bool collapsed = false;

    bool isRecord() const { return kind == Kind::Record; }
    bool operator==(const RecordEntry &) const = default;
};

// The tinted tag of a shared record: its project's name, or the catalogue's word for a project.
inline RecordTag projectTag(const std::optional<QString> &projectName)
{
    const QString name = projectName.value_or(QString());
    return {name.isEmpty() ? l10n().projectFallbackName() : name, QColor(QStringLiteral("#6366F1"))};
}

// A collapsible group in a list: its header (key, icon, colour, title, collapsed and menu
// given), then unless collapsed an entry per member, or a note with the text when it has none.
template <typename Member, typename MakeEntry>
void appendGroup(QList<RecordEntry> &entries, RecordEntry header, const QList<Member> &members,
                 const QString &emptyText, MakeEntry makeEntry)
{
    header.kind = RecordEntry::Kind::Group;
    header.count = int(members.size());
    const bool collapsed = header.collapsed;
    const QString noteKey = QStringLiteral("empty:") + header.key;
    entries.append(std::move(header));
    if (collapsed)
        return;
    if (members.isEmpty()) {
        RecordEntry none;
        none.kind = RecordEntry::Kind::Note;
        none.key = noteKey;
        none.title = emptyText;
        entries.append(std::move(none));
    }
    for (const Member &member : members)
        entries.append(makeEntry(member));
}

// The records that belong to no group, after the groups: as cards they start a row of
// their own rather than fill the last group's.
template <typename Member, typename MakeEntry>
void appendUngrouped(QList<RecordEntry> &entries, const QList<Member> &members, MakeEntry makeEntry)
{
    if (members.isEmpty())
        return;
    if (!entries.isEmpty()) {
        RecordEntry gap;
        gap.kind = RecordEntry::Kind::Break;
        gap.key = QStringLiteral("ungrouped");
        gap.hasMenu = false;
        entries.append(std::move(gap));
    }
    for (const Member &member : members)
        entries.append(makeEntry(member));
}
