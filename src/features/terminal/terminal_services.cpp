#include "features/terminal/terminal_services.h"

#include <QDir>
#include <QFile>

AgentService::AssetReader agentAssetsIn(const QString &folder)
{
    return [folder](const QString &assetName) -> std::optional<QByteArray> {
        // Asset names are ours; nothing from a host picks a file here.
        QFile file(QDir(folder).filePath(assetName));
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return file.readAll();
    };
}
