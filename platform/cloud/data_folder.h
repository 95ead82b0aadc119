#pragma once

#include <QString>

// The data folder holds every secret of the local cloud, so it is its owner's alone: the
// folder 0700 and each file in it 0600, created with those modes (never open to others
// for a moment) and tightened at start when an older run left them looser.
namespace dataFolder {

// Creates the folder (parents as the system makes them) or tightens it and its files;
// throws std::runtime_error when it cannot.
void prepare(const QString &path);
// Creates an empty file readable and writable by the owner only, unless it exists.
void createPrivateFile(const QString &path);

} // namespace dataFolder
