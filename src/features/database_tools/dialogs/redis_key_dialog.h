#pragma once

#include "features/database_services/redis/database_redis_key_plan.h"
#include "features/database_services/results/database_query_result.h"

#include <QDialog>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// Adds a Redis key, or edits or deletes the key of one row of the key list, showing the
// commands the change will run. It closes with the change; the screen plans and runs it.
class RedisKeyDialog : public QDialog {
    Q_OBJECT
public:
    RedisKeyDialog(DatabaseQueryResult result, std::optional<int> rowIndex, QWidget *parent = nullptr);

    DatabaseRedisKeyChange change(DatabaseRedisKeyOperation operation) const;
    std::optional<DatabaseRedisKeyChange> result() const { return _result; }
    std::optional<QString> errorText() const { return _errorText; }
    QString previewText() const;
    void finish(DatabaseRedisKeyOperation operation);

    QLineEdit *keyEdit() const { return _key; }
    QComboBox *typeBox() const { return _type; }
    QLineEdit *ttlEdit() const { return _ttl; }
    QPlainTextEdit *valueEdit() const { return _value; }
    QPushButton *primaryButton() const { return _primary; }

private:
    std::optional<QString> cell(const QString &column) const;
    void edited();
    void rebuild();

    DatabaseQueryResult _source;
    std::optional<int> _rowIndex;
    std::optional<QString> _originalKey;
    QString _originalValue;
    int _originalTtl = -1;
    std::optional<DatabaseRedisKeyType> _originalType;
    bool _truncated = false;
    QLineEdit *_key;
    QComboBox *_type;
    QLineEdit *_ttl;
    QPlainTextEdit *_value;
    QPlainTextEdit *_preview;
    QLabel *_error;
    QPushButton *_primary;
    std::optional<QString> _errorText;
    std::optional<DatabaseRedisKeyChange> _result;
};
