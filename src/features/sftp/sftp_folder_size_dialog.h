#pragma once

#include "features/sftp/sftp_tree_walks.h"

#include <QDialog>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

// The live count of a folder-size walk: "Calculating <name>" with a moving bar while it
// runs, the folder's name and OK once it has ended. Either button stops the walk and
// closes the dialog; the walk ends at its next entry.
class SftpFolderSizeDialog : public QDialog {
    Q_OBJECT
public:
    SftpFolderSizeDialog(const QString &name, std::shared_ptr<SftpSizeCount> count, QWidget *parent = nullptr);
    // The walk has ended (finished or stopped).
    void finish();
    QString countText() const;
    bool finished() const { return _finished; }

private:
    void refresh();

    QString _name;
    std::shared_ptr<SftpSizeCount> _count;
    bool _finished = false;
    QLabel *_title;
    QProgressBar *_bar;
    QLabel *_line;
    QPushButton *_button;
    QTimer *_timer;
};
