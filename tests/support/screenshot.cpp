/*
 * Saves pictures of widgets and works out, for a gtest assertion, whether a widget is shown whole.
 * showsWhole first rejects a missing, hidden, empty or out-of-window widget, then passes it and
 * its visible descendants to clipping, which picks the label or the button measure. A measure
 * returns an empty string when the text fits, otherwise a phrase that completes the message "is
 * clipped: it ...". The first problem found ends the check.
 */
#include "screenshot.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QPixmap>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTextDocument>
#include <QTextLayout>
#include <QWidget>
#include <QtMath>

QString saveScreenshot(QWidget *widget, const QString &name)
{
    // Never the current folder: run from the source tree, it holds tracked images.
    QString dir = qEnvironmentVariable("TARVEX_SCREENSHOT_DIR");
    if (dir.isEmpty())
        dir = QStringLiteral(TARVEX_SCREENSHOT_DEFAULT_DIR);
    // Creates missing parent folders too, which saving a pixmap does not do.
    QDir().mkpath(dir);
    const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".png");
    widget->grab().save(path);
    return path;
}

namespace {

QString describe(const QWidget *widget)
{
    // The name comes from the meta-object, so a subclass without Q_OBJECT goes by its nearest base
    // that has it. A QLabel named title gives "QLabel#title".
    QString name = QString::fromLatin1(widget->metaObject()->className());
    if (!widget->objectName().isEmpty())
        name += QLatin1Char('#') + widget->objectName();
    return name;
}

QString describe(const QRect &rect)
{
    return QStringLiteral("(%1,%2 %3x%4)").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

// The widest line of a text as the widget's font draws it.
int widestLine(const QWidget *widget, const QString &text)
{
    int widest = 0;
    for (const QString &line : text.split(QLatin1Char('\n')))
        widest = std::max(widest, widget->fontMetrics().horizontalAdvance(line));
    return widest;
}

// The widest line of a text wrapped at word boundaries into the given width: wider than it
// only when one word is.
int widestWrappedLine(const QWidget *widget, const QString &text, int width)
{
    QTextLayout layout(text, widget->font());
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal widest = 0;
    // createLine returns an invalid line once the text is used up. Each line needs its width set
    // before the next is created, since that decides where the next one starts.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        widest = std::max(widest, line.naturalTextWidth());
    }
    layout.endLayout();
    // Rounded up so that a fraction over still counts: 100.2 becomes 101 and fails a room of 100.
    return qCeil(widest);
}

// Why the label's text does not fit its room, or nothing when it does.
QString labelClipping(const QLabel *label)
{
    QString text = label->text();
    if (text.isEmpty())
        return {};
    // Tags must not count towards the width, so rich text is measured as the plain text it renders
    // to.
    if (label->textFormat() == Qt::RichText || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text))) {
        QTextDocument document;
        document.setHtml(text);
        text = document.toPlainText();
    }
    // contentsRect leaves out the contents margins but not QLabel's separate margin: with a margin
    // of 4, a rect 100 wide leaves 92 for the text.
    const QRect room = label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(),
                                                      -label->margin());
    if (label->wordWrap()) {
        // The label's own measure, which takes its whole width (contents margins included).
        const int needed = label->heightForWidth(label->width());
        if (needed > label->height())
            return QStringLiteral("wraps to %1 px in %2 px of height").arg(needed).arg(label->height());
        // A word longer than the room cannot wrap: the label cuts it at its edge.
        const int widest = widestWrappedLine(label, text, room.width());
        if (widest > room.width())
            return QStringLiteral("has a word of %1 px in %2 px of width").arg(widest).arg(room.width());
        return {};
    }
    const int width = widestLine(label, text);
    if (width > room.width())
        return QStringLiteral("needs %1 px in %2 px of width").arg(width).arg(room.width());
    // There is one line more than there are newlines: two newlines at 16 px a line need 48 px.
    const int height = int(text.count(QLatin1Char('\n')) + 1) * label->fontMetrics().height();
    if (height > room.height())
        return QStringLiteral("needs %1 px in %2 px of height").arg(height).arg(room.height());
    return {};
}

// Why the button's text does not fit beside its icon or indicator, or nothing when it does.
QString buttonClipping(const QAbstractButton *button)
{
    QString text = button->text();
    // Drops mnemonic marks, which take no width: "&Save" becomes "Save", and "A && B" becomes "A &
    // B" because only the second ampersand of the pair matches.
    text.remove(QRegularExpression(QStringLiteral("&(?!&)")));
    if (text.isEmpty())
        return {};
    int room = button->contentsRect().width();
    // The style decides how much the indicator and its spacing take, so it is asked for the
    // rectangle left to the contents.
    if (qobject_cast<const QCheckBox *>(button) || qobject_cast<const QRadioButton *>(button)) {
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        const bool check = qobject_cast<const QCheckBox *>(button);
        room = button->style()
                   ->subElementRect(check ? QStyle::SE_CheckBoxContents : QStyle::SE_RadioButtonContents, &option,
                                    button)
                   .width();
    } else if (!button->icon().isNull()) {
        room -= button->iconSize().width();
    }
    const int width = widestLine(button, text);
    if (width > room)
        return QStringLiteral("needs %1 px in %2 px of width").arg(width).arg(room);
    return {};
}

QString textOf(const QWidget *widget)
{
    if (const auto *label = qobject_cast<const QLabel *>(widget))
        return label->text();
    if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
        return button->text();
    return {};
}

QString clipping(const QWidget *widget)
{
    if (const auto *label = qobject_cast<const QLabel *>(widget))
        return labelClipping(label);
    if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
        return buttonClipping(button);
    // Other kinds of widget have no measure here and count as fitting.
    return {};
}

} // namespace

::testing::AssertionResult showsWhole(const QWidget *window, const QWidget *widget)
{
    if (!widget)
        return ::testing::AssertionFailure() << "no widget";
    const QString name = describe(widget);
    // isVisibleTo asks whether the widget would show if the window did, so the window need not be
    // on screen; the window itself is exempt for the same reason.
    if (widget != window && !widget->isVisibleTo(window))
        return ::testing::AssertionFailure() << name.toStdString() << " is hidden";
    // Window coordinates, so the window must be the widget itself or an ancestor of it. A widget
    // 60 wide at x 150 ends past a window 200 wide and fails.
    const QRect placed(widget->mapTo(window, QPoint(0, 0)), widget->size());
    if (placed.isEmpty())
        return ::testing::AssertionFailure() << name.toStdString() << " has no size";
    if (!window->rect().contains(placed))
        return ::testing::AssertionFailure() << name.toStdString() << " at " << describe(placed).toStdString()
                                             << " is not inside the window " << describe(window->rect()).toStdString();

    QList<const QWidget *> shown{widget};
    for (const QWidget *child : widget->findChildren<QWidget *>())
        if (child->isVisibleTo(window))
            shown << child;
    for (const QWidget *each : shown) {
        const QString clipped = clipping(each);
        if (!clipped.isEmpty())
            return ::testing::AssertionFailure() << describe(each).toStdString() << " \""
                                                 << textOf(each).toStdString() << "\" is clipped: it "
                                                 << clipped.toStdString();
    }
    return ::testing::AssertionSuccess();
}
