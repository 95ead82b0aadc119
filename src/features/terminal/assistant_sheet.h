#pragma once

#include <QRect>
#include <QWidget>
#include <optional>

class DragGrip;
class QVariantAnimation;

// The assistant over the lower part of a narrow terminal: a sheet with rounded top
// corners and a grip. Dragging the grip resizes it at once; releasing it glides to the
// nearer snap size. Its size starts afresh with every sheet.
class AssistantSheet : public QWidget {
    Q_OBJECT
public:
    explicit AssistantSheet(QWidget *parent);

    // The content goes below the grip; the sheet takes it over.
    void setContent(QWidget *content);
    // The rectangle (in the parent) the sheet rises in, from its bottom edge.
    void setArea(const QRect &area);
    double share() const { return _share; }
    DragGrip *grip() const { return _grip; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void place();
    void settle();

    DragGrip *_grip;
    QWidget *_content = nullptr;
    QRect _area;
    double _share;
    QVariantAnimation *_glide;
};
