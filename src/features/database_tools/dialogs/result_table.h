#pragma once

#include "features/database_services/results/database_query_result.h"

class QTableWidget;
class QWidget;

// A read-only grid of a result's cells (NULL shown as NULL), or of a failure's text.
QTableWidget *makeResultTable(const DatabaseQueryResult &result, QWidget *parent = nullptr);
QWidget *makeFailureView(const QString &text, QWidget *parent = nullptr);
