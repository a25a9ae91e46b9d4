#pragma once

#include <QString>
#include <QStringList>

// Runs one external tool to its end and returns everything it wrote to standard output and
// standard error, merged in the order written and decoded from UTF-8 (invalid bytes become
// replacement characters). The tool gets Params as its argument list, unchanged: no shell and no
// second round of quoting sees them, so a file name can never turn into an option. The tool runs
// in its own folder, with no time limit. A tool that cannot be started gives empty text at once.
QString RunAndCapture(const QString &ToolPath, const QStringList &Params);

// The command line that hands Params to a Windows program unchanged: the tool path in double
// quotes, then each argument quoted the way the C runtime and CommandLineToArgvW split them apart
// again (arguments with blanks, tabs or quotes and empty ones go in quotes, quotes are escaped
// and backslashes in front of a quote are doubled).
QString WindowsCommandLine(const QString &ToolPath, const QStringList &Params);
