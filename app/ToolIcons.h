#pragma once

#include <QIcon>

// The 16 x 16 button images of the toolbar, drawn rather than loaded, by command id; a blank
// image for an id without one.
QIcon ToolIcon(int commandId);
// The application's icon (window, About box).
QIcon ApplicationIcon();
