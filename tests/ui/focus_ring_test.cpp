/*
 * Compares grabs of a control before and after Tab reaches it, for a table of controls under the
 * light and the dark theme. Each case gets a new dialog whose first field holds the focus at the
 * start, so the control is drawn once without and once with the focus. The themes are installed
 * application-wide, so the style sheet and palette are reset at the end.
 */
#include "config/theme.h"
#include "ui/install_theme.h"
#include "ui/themed_check_box.h"

#include "focus_ring.h"
#include "test_loop.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <QVBoxLayout>
#include <functional>
#include <gtest/gtest.h>

namespace {

struct FocusCase {
    const char *name;
    // Returns a new control without a parent; the layout of the case's dialog takes it over, and
    // it is deleted with that dialog.
    std::function<QWidget *()> make;
};

} // namespace

// A person moving through a dialog with Tab sees where the keyboard is, on every kind of
// control and in both themes: what Tab changes on the control, in a colour that stands out
// from the dialog, is at least a line twice the control's height (a ring round the control
// or round its box).
TEST(FocusRing, TabShowsTheFocusOnEveryControlInBothThemes)
{
    const auto styled = [](const char *style) {
        auto *button = new QPushButton(QStringLiteral("Cancel"));
        // Set before the button is first shown, so a style sheet rule that selects on the property
        // applies from the first drawing.
        button->setProperty("buttonStyle", QString::fromLatin1(style));
        return button;
    };
    const FocusCase cases[] = {
        {"button", [] { return new QPushButton(QStringLiteral("Save")); }},
        {"outlined button", [&] { return styled("outlined"); }},
        {"text button", [&] { return styled("text"); }},
        {"check box", [] { return new QCheckBox(QStringLiteral("Ignore certificate warnings")); }},
        {"themed check box", [] { return new ThemedCheckBox; }},
        {"combo box", [] {
             auto *box = new QComboBox;
             box->addItems({QStringLiteral("negotiate"), QStringLiteral("tls")});
             return box;
         }},
        {"line edit", [] { return new QLineEdit(QStringLiteral("host")); }},
    };
    for (const ThemeDescription &theme : {buildLightTheme(), buildDarkTheme()}) {
        installTheme(theme);
        const char *themeName = theme.brightness == ThemeMode::Dark ? "dark" : "light";
        for (const FocusCase &focusCase : cases) {
            QDialog dialog;
            auto *layout = new QVBoxLayout(&dialog);
            auto *start = new QLineEdit;
            QWidget *control = focusCase.make();
            // A check box made without text gets one, so that it is measured with a label beside
            // its box like the other.
            if (auto *box = qobject_cast<QCheckBox *>(control); box && box->text().isEmpty())
                box->setText(QStringLiteral("Remember"));
            layout->addWidget(start);
            layout->addWidget(control);
            dialog.resize(320, 160);
            dialog.show();
            QApplication::setActiveWindow(&dialog);
            ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
            start->setFocus(Qt::OtherFocusReason);
            ASSERT_TRUE(waitUntil([&] { return start->hasFocus(); }));
            const QImage before = control->grab().toImage();
            // A real Tab press rather than setFocus(), since Qt passes on the reason for a focus
            // change and a control may draw its ring for the keyboard alone.
            QTest::keyClick(start, Qt::Key_Tab);
            ASSERT_TRUE(control->hasFocus()) << themeName << " " << focusCase.name;
            const QImage after = control->grab().toImage();
            // The bound grows with the control: one 30 px high needs at least 60 ring pixels.
            EXPECT_GE(visibleRingPixels(before, after, theme.card), 2 * control->height())
                << "the focus of a " << focusCase.name << " in the " << themeName << " theme";
        }
    }
    qApp->setStyleSheet(QString());
    QApplication::setPalette(QApplication::style()->standardPalette());
}
