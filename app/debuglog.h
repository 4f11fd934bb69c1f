#ifndef DEBUGLOG_H
#define DEBUGLOG_H

#include <QString>

// The optional debug log: every message of every component, with a level mark and a time
// stamp, goes to "debug.log" and to the standard error stream, then to the handler that was in
// force before.
//
// The file lies beside the executable; where that folder cannot be written (an installed
// program) it goes to fallbackFolder instead, and a warning names the path used. False, with a
// warning, when no file could be opened; nothing is installed then.
bool installLogHandler(const QString &fallbackFolder = QString());

// The file the installed handler writes to; empty before a successful installation.
QString logFilePath();

// One log line for a message: level mark, time stamp, text and a line feed.
QString formatLogLine(QtMsgType type, const QString &text);

#endif
