#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

// The platform's biometric or device-credential check, asked before a remembered
// vault key is used.
class LocalAuthentication {
public:
    virtual ~LocalAuthentication() = default;

    // Each may throw when the platform cannot say.
    virtual QCoro::Task<bool> canCheckBiometrics() = 0;
    virtual QCoro::Task<bool> isDeviceSupported() = 0;
    // Biometrics or the device credential; true only when the user authenticated.
    virtual QCoro::Task<bool> authenticate(QString reason) = 0;
};

// Desktop Linux offers applications no local authentication of its own.
class UnavailableLocalAuthentication : public LocalAuthentication {
public:
    QCoro::Task<bool> canCheckBiometrics() override { co_return false; }
    QCoro::Task<bool> isDeviceSupported() override { co_return false; }
    QCoro::Task<bool> authenticate(QString) override { co_return false; }
};
