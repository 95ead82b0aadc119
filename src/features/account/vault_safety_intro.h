#pragma once

#include <QWidget>

class QBoxLayout;
class QLabel;
class VaultDiagram;

// What the vault does for the user, shown while they create it: the diagram beside
// (from 560 pixels of width) or above the heading, the text and three benefit rows.
class VaultSafetyIntro : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSideBySideWidth = 560;

    explicit VaultSafetyIntro(QWidget *parent = nullptr);
    bool isSideBySide() const { return _sideBySide; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void arrange(bool sideBySide);
    void applyColours();

    QBoxLayout *_layout;
    VaultDiagram *_diagram;
    QWidget *_text;
    QLabel *_heading;
    QLabel *_description;
    QList<QLabel *> _rowIcons;
    bool _sideBySide = false;
};
