/*
 * Installs a Qt message handler that writes each message to a log file and to the standard error
 * stream, with a level mark and a time stamp in front, and then passes it on to the handler that
 * was installed before. installLogHandler chooses the file: it lies beside the executable, or in
 * the fallback folder when that folder cannot be written. It opens the file emptied and installs
 * the handler only after the open succeeds, so the handler never runs without an open file.
 * logFilePath reports the file's name only while it is open.
 */
#include "debuglog.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRecursiveMutex>

#include <cstdio>

namespace {

const char *const kFileName = "debug.log";
const char *const kTimeFormat = "dd.MM.yy hh:mm:ss.zzz ";

QFile logFile;
QtMessageHandler previousHandler = nullptr;
// Qt Quick's render thread and the QML loader threads log too: without the lock their lines
// interleave in the file. Recursive, because a failing write may itself log.
QRecursiveMutex logMutex;

// Info messages get no mark, so their lines begin directly with the time stamp.
const char *levelMark(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg: return "[D]";
    case QtWarningMsg: return "[W]";
    case QtCriticalMsg: return "[C]";
    case QtFatalMsg: return "[F]";
    case QtInfoMsg: break;
    }
    return "";
}

void logMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    // The line is built outside the lock, so only the writes are serialised.
    const QByteArray line = formatLogLine(type, text).toLocal8Bit();
    {
        QMutexLocker lock(&logMutex);
        logFile.write(line);
        logFile.flush();
        std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
        std::fflush(stderr);
    }
    // The chained handler runs after the lock is released.
    if (previousHandler)
        previousHandler(type, context, text);
}

bool openLog(const QString &path)
{
    logFile.setFileName(path);
    // Truncate makes each run start with an empty log.
    if (logFile.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return true;
    // Our handler is not installed yet, so this warning reaches only the handler already in force.
    qWarning().noquote() << QStringLiteral("log handler create file:") + path
                                + QStringLiteral(" error: ") + logFile.errorString();
    return false;
}

bool folderWritable(const QString &folder)
{
    const QFileInfo info(folder);
    return info.isDir() && info.isWritable();
}

} // namespace

QString formatLogLine(QtMsgType type, const QString &text)
{
    return QLatin1String(levelMark(type))
        + QDateTime::currentDateTime().toString(QLatin1String(kTimeFormat)) + text
        + QLatin1Char('\n');
}

bool installLogHandler(const QString &fallbackFolder)
{
    const QString programFolder = QCoreApplication::applicationDirPath();
    QString path = programFolder + QLatin1Char('/') + QLatin1String(kFileName);
    // The fallback is used only when one was given; otherwise the program folder is kept and
    // openLog reports the failure.
    if (!folderWritable(programFolder) && !fallbackFolder.isEmpty()) {
        QDir().mkpath(fallbackFolder);
        path = QDir(fallbackFolder).filePath(QLatin1String(kFileName));
        qWarning().noquote() << "log handler:" << programFolder
                             << "is not writable, the log goes to" << path;
    }
    if (!openLog(path))
        return false;
    // This is logged before the installation, so it does not reach the file.
    qDebug().noquote() << QStringLiteral("log file path ") + path;
    // The returned handler is kept for chaining; it may be null.
    previousHandler = qInstallMessageHandler(logMessageHandler);
    return true;
}

QString logFilePath()
{
    return logFile.isOpen() ? logFile.fileName() : QString();
}
