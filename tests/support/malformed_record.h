#pragma once

#include "core/errors.h"

#include <QJsonObject>
#include <functional>
#include <gtest/gtest.h>

// A record's JSON that its strict reader must refuse, with the message it names.
struct MalformedCase {
    const char *record;
    QJsonObject json;
    QString message;
};

using RecordReader = std::function<void(const QJsonObject &)>;

inline void expectRefused(const RecordReader &read, const MalformedCase &example)
{
    try {
        read(example.json);
        ADD_FAILURE() << example.record << " read " << qPrintable(example.message.toUtf8());
    } catch (const StateError &error) {
        EXPECT_EQ(error.message(), example.message) << example.record;
    }
}
