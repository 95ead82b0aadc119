#pragma once

#include "l10n/localization_scope.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QSet>
#include <QWidget>
#include "tooltip_text.h"

// Every text a widget and its children show: labels, button texts and tool tips,
// input placeholders and the titles of the windows among them (dialogs).
inline QSet<QString> shownTexts(QWidget *root)
{
    QSet<QString> texts;
    QList<QWidget *> widgets = root->findChildren<QWidget *>();
    widgets << root;
    for (QWidget *widget : std::as_const(widgets)) {
        if (widget->isWindow())
            texts.insert(widget->windowTitle());
    }
    for (QLabel *label : root->findChildren<QLabel *>())
        texts.insert(label->text());
    for (QAbstractButton *button : root->findChildren<QAbstractButton *>())
        texts += {button->text(), tooltipText(button)};
    for (QLineEdit *edit : root->findChildren<QLineEdit *>())
        texts.insert(edit->placeholderText());
    texts.remove(QString());
    return texts;
}

// The app's language switched for one test and back at its end.
class LanguageSwitch {
public:
    explicit LanguageSwitch(const QLocale &locale) : _previous(LocalizationScope::current().locale())
    {
        LocalizationScope::current().setLocale(locale);
    }
    ~LanguageSwitch() { LocalizationScope::current().setLocale(_previous); }
    LanguageSwitch(const LanguageSwitch &) = delete;
    LanguageSwitch &operator=(const LanguageSwitch &) = delete;

private:
    QLocale _previous;
};
