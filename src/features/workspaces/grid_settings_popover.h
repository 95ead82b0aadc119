#pragma once

#include <QToolButton>
#include <QWidget>

class QButtonGroup;
class QLabel;
class QSlider;
class WorkspaceGridSettingsNotifier;

// A slider that offers the values min, min + step, ... max and shows the value
// rounded, with "pt" after it; a value outside the bounds shows the thumb at the end.
struct GridSliderSteps {
    double minimum;
    double maximum;
    int divisions;

    int position(double value) const; // the division nearest the value held in the bounds
    double value(int position) const;
};

// The grid settings: columns (Auto, 1 to 4), card height, column and row spacing and
// Reset. Every change reaches the settings at once, also each step of a drag.
class GridSettingsPopover : public QWidget {
    Q_OBJECT
public:
    static constexpr GridSliderSteps kCardHeight{180, 520, 17};
    static constexpr GridSliderSteps kSpacing{4, 28, 12};

    explicit GridSettingsPopover(WorkspaceGridSettingsNotifier &settings, QWidget *parent = nullptr);

    void render();

private:
    QSlider *addSlider(const QString &name, const QString &label, GridSliderSteps steps,
                       std::function<void(double)> set, QLabel *&valueLabel);

    WorkspaceGridSettingsNotifier &_settings;
    QButtonGroup *_columns;
    QSlider *_cardHeight;
    QSlider *_columnSpacing;
    QSlider *_rowSpacing;
    QLabel *_cardHeightValue = nullptr;
    QLabel *_columnSpacingValue = nullptr;
    QLabel *_rowSpacingValue = nullptr;
    bool _rendering = false;
};

// The square button that opens the popover under itself; a click outside closes it.
class GridSettingsButton : public QToolButton {
    Q_OBJECT
public:
    explicit GridSettingsButton(WorkspaceGridSettingsNotifier &settings, QWidget *parent = nullptr);

protected:
    void changeEvent(QEvent *event) override;

private:
    WorkspaceGridSettingsNotifier &_settings;
};
