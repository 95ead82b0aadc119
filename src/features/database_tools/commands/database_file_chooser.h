#pragma once

#include <QString>
#include <QStringList>
#include <optional>

class QWidget;

// The platform's file and folder choosers, behind an interface so tests pass paths.
class DatabaseFileChooser {
public:
    virtual ~DatabaseFileChooser() = default;
    // One type group: its label and extensions without the dot.
    virtual std::optional<QString> saveFile(QWidget *parent, const QString &typeLabel, const QStringList &extensions,
                                            const QString &suggestedName) = 0;
    virtual std::optional<QString> openFile(QWidget *parent, const QString &typeLabel,
                                            const QStringList &extensions) = 0;
    virtual std::optional<QString> folder(QWidget *parent, const QString &acceptLabel) = 0;
};

// The choosers of Qt's file dialog.
class QtDatabaseFileChooser : public DatabaseFileChooser {
public:
    std::optional<QString> saveFile(QWidget *parent, const QString &typeLabel, const QStringList &extensions,
                                    const QString &suggestedName) override;
    std::optional<QString> openFile(QWidget *parent, const QString &typeLabel, const QStringList &extensions) override;
    std::optional<QString> folder(QWidget *parent, const QString &acceptLabel) override;
};
