#pragma once

#include <QString>

// The first lines of a tool's console text, trimmed, for a failure reason.
QString ToolMessage(const QString &Output);

// The last few lines of a tool's console text: tools that report their progress at length put
// the reason they failed at the end.
QString lastLines(const QString &Output, int Count = 3);
