#include "ui/reveal_shortcut.h"

#include "l10n/localization_scope.h"

#include <QKeySequence>
#include <QLineEdit>
#include <QShortcut>

namespace {

QKeySequence revealKeys()
{
    return QKeySequence(Qt::ALT | Qt::Key_F8);
}

} // namespace

void addRevealShortcut(QLineEdit *edit, std::function<void()> toggle)
{
    auto *shortcut = new QShortcut(revealKeys(), edit);
    // Only the focused field: a form with two password fields reveals the one typed in.
    shortcut->setContext(Qt::WidgetShortcut);
    QObject::connect(shortcut, &QShortcut::activated, edit, std::move(toggle));
}

QString revealToolTip(bool revealed)
{
    const QString tip = revealed ? l10n().hidePassword() : l10n().showPassword();
    return tip + QStringLiteral(" (") + revealKeys().toString(QKeySequence::NativeText) + QLatin1Char(')');
}
