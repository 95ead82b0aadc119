#pragma once

#include <QByteArray>
#include <QList>
#include <QtGlobal>
#include <initializer_list>

// Puts the named environment variables back as they were, set or not, when it goes, also
// when an assertion ends the test early: the tests after it see the environment unchanged.
class KeptEnvironment {
public:
    KeptEnvironment(std::initializer_list<const char *> names)
    {
        for (const char *name : names)
            _kept.append({name, qEnvironmentVariableIsSet(name), qgetenv(name)});
    }
    ~KeptEnvironment()
    {
        for (const Variable &variable : _kept)
            if (variable.set)
                qputenv(variable.name, variable.value);
            else
                qunsetenv(variable.name);
    }
    KeptEnvironment(const KeptEnvironment &) = delete;
    KeptEnvironment &operator=(const KeptEnvironment &) = delete;

private:
    struct Variable {
        const char *name;
        bool set;
        QByteArray value;
    };
    QList<Variable> _kept;
};
