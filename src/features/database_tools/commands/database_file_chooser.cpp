/*
 * Asks the user for a path through Qt's file dialog and turns a cancelled dialog into no value, so
 * callers test one optional instead of an empty string.
 */
#include "features/database_tools/commands/database_file_chooser.h"

#include <QFileDialog>

namespace {

// "CSV" with csv and tsv gives "CSV (*.csv *.tsv)", the form in which Qt expects a filter.
QString nameFilter(const QString &typeLabel, const QStringList &extensions)
{
    QStringList patterns;
    for (const QString &extension : extensions)
        patterns.append(QStringLiteral("*.") + extension);
    return typeLabel + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
}

// Qt's static choosers return an empty string when the user cancels.
std::optional<QString> chosen(const QString &path)
{
    return path.isEmpty() ? std::nullopt : std::optional(path);
}

} // namespace

std::optional<QString> QtDatabaseFileChooser::saveFile(QWidget *parent, const QString &typeLabel,
                                                       const QStringList &extensions, const QString &suggestedName)
{
    return chosen(QFileDialog::getSaveFileName(parent, QString(), suggestedName, nameFilter(typeLabel, extensions)));
}

std::optional<QString> QtDatabaseFileChooser::openFile(QWidget *parent, const QString &typeLabel,
                                                       const QStringList &extensions)
{
    return chosen(QFileDialog::getOpenFileName(parent, QString(), QString(), nameFilter(typeLabel, extensions)));
}

std::optional<QString> QtDatabaseFileChooser::folder(QWidget *parent, const QString &acceptLabel)
{
    // Built by hand because the static getExistingDirectory has no parameter for the accept
    // button's label.
    QFileDialog dialog(parent);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setLabelText(QFileDialog::Accept, acceptLabel);
    // The second test keeps first() from being called on an empty list.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().first();
}
