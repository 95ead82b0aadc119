#pragma once

#include <QColor>
#include <QIcon>

enum class LineIcon {
    Eye,
    EyeOff,
    CheckCircle,
    LogOut,
    Dashboard,
    Workspace,
    Server,
    Monitor,
    Database,
    Activity,
    Code,
    Forward,
    Key,
    Network,
    Folder,
    ShieldCheck,
    Settings,
    Sun,
    Moon,
    Pin,
    PinOff,
    Plus,
    List,
    Grid,
    Refresh,
    Help,
    Sparkles,
    Close,
    Update,
    Globe,
    Terminal,
    Check,
    Warning,
    Maximize,
    Minimize,
    ExternalLink,
    ChevronRight,
    ChevronDown,
    MoreVertical,
    FolderPlus,
    Clipboard,
};

// A stroked 24x24 icon drawn in the given colour, sharp at every device pixel ratio.
QIcon lineIcon(LineIcon icon, const QColor &color, int size = 18);
