#pragma once

#include <QDialog>
#include <optional>

// Offers a personal account whose e-mail domain belongs to a company to move to the
// company's single sign-on. Accepted means "move".
class SsoConversionDialog : public QDialog {
    Q_OBJECT
public:
    SsoConversionDialog(std::optional<QString> companyName, QWidget *parent = nullptr);
};
