/*
 * Builds a horizontal row of line, label and line.
 */
#include "ui/or_divider.h"

#include "l10n/localization_scope.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>

OrDivider::OrDivider(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(12);
    auto line = [this] {
        auto *frame = new QFrame(this);
        frame->setFrameShape(QFrame::HLine);
        frame->setFrameShadow(QFrame::Plain);
        frame->setForegroundRole(QPalette::Mid);
        return frame;
    };
    auto *label = new QLabel(this);
    QFont small = label->font();
    small.setPixelSize(12);
    label->setFont(small);
    label->setForegroundRole(QPalette::PlaceholderText);
    // Both lines have stretch 1 and the label none, so the lines share the spare width equally and
    // the word stays centred.
    layout->addWidget(line(), 1);
    layout->addWidget(label);
    layout->addWidget(line(), 1);
    // The label is created empty and gets its text only in this callback.
    followLocale(this, [label] { label->setText(l10n().or_()); });
}
