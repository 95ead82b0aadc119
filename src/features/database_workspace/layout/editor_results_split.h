#pragma once

#include <QWidget>
#include <optional>

class ResizeHandle;

// The SQL editor above the results with a divider between them. The results keep their
// height while the window changes, within the limits below; a drag moves the divider, a
// double click returns the results to 40 % of the height.
class EditorResultsSplit : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMinResults = 120;
    static constexpr int kMinEditor = 140;
    static constexpr double kDefaultShare = 0.4;

    // The results height for the available height: wanted, kept between 120 and what
    // leaves the editor 140 (120 when even that does not fit).
    static double clampResultsHeight(double available, double wanted);

    EditorResultsSplit(QWidget *editor, QWidget *results, QWidget *parent = nullptr);

    double resultsHeight() const;
    ResizeHandle *divider() const { return _divider; }
    // Back to the default share of the current height.
    void reset();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void relayout();
    void setPanesTakeInput(bool take);

    QWidget *_editor;
    QWidget *_results;
    ResizeHandle *_divider;
    std::optional<double> _resultsHeight;
};
