#pragma once

#include "core/errors.h"

// A libsodium call that refused its input: a secret box or sealed box that does not
// open (wrong key, tampered bytes) or a failed key derivation.
class SodiumError : public AppError {
public:
    explicit SodiumError(const QString &operation);
};

// An argument that libsodium cannot take, e.g. a nonce of the wrong length.
class ArgumentError : public AppError {
public:
    ArgumentError(const QString &name, const QString &detail);
    const QString &name() const { return _name; }

private:
    QString _name;
};
