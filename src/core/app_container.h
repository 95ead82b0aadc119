#pragma once

#include <QObject>
#include <QString>
#include <memory>

class ApiService;
class PreferenceStore;
class SecureStore;

// What the container is built from; tests pass fakes here.
struct AppDependencies {
    QString apiUrl;
    std::unique_ptr<PreferenceStore> preferences;
    std::unique_ptr<SecureStore> secureStore;
};

// Owns every state holder and service of the app for the life of the process.
class AppContainer : public QObject {
    Q_OBJECT
public:
    explicit AppContainer(AppDependencies dependencies, QObject *parent = nullptr);
    ~AppContainer() override;

    ApiService &apiServiceProvider() { return *_api; }
    PreferenceStore &preferenceStore() { return *_preferences; }
    SecureStore &secureStore() { return *_secureStore; }

private:
    std::unique_ptr<PreferenceStore> _preferences;
    std::unique_ptr<SecureStore> _secureStore;
    ApiService *_api;
};
