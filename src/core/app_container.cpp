/*
 * Takes over both stores and creates the API service as a child object, which Qt deletes with the
 * container.
 */
#include "core/app_container.h"

#include "services/api_service.h"
#include "services/preference_store.h"
#include "services/secure_store.h"

AppContainer::AppContainer(AppDependencies dependencies, QObject *parent)
    : QObject(parent),
      _preferences(std::move(dependencies.preferences)),
      _secureStore(std::move(dependencies.secureStore)),
      _api(new ApiService(dependencies.apiUrl, this))
{
}

// Defined here because unique_ptr needs the stores' complete types to delete them.
AppContainer::~AppContainer() = default;
