#pragma once

#include "extension/feature.h"
#include "features/remote_desktop/remote_desktop_dependencies.h"

// The remote desktop view, its add actions ("remoteDesktopGroup", "rdp", "vnc") and the
// sign-out step that ends every viewer.
Feature remoteDesktopFeature(RemoteDesktopDependencies d);
