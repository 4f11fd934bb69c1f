// The debug log's handler: line format, text passed through unchanged, the copy on the standard
// error stream, the previous handler, and whole lines when several threads log at once.
//
// The log lies beside the executable, so the test first copies itself into a temporary folder
// and runs from there.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include "debuglog.h"

namespace {

const char *const kCopiedEnv = "QIM_DEBUGLOG_TEST_COPY";

std::atomic<int> previousCalls{0};
QtMessageHandler qtTestHandler = nullptr;

void countingHandler(QtMsgType, const QMessageLogContext &, const QString &)
{
    ++previousCalls;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

const QRegularExpression kLine(QStringLiteral("^\\[[DWCF]\\]\\d\\d\\.\\d\\d\\.\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d (.*)$"));

} // namespace

class TestDebugLog : public QObject
{
    Q_OBJECT

    QString m_stderrPath;
    int m_savedStderr = -1;

private slots:
    void initTestCase()
    {
        // Standard error goes to a file for the test's span; QtTest's own handler is set aside
        // so that it neither prints nor counts the thousands of lines below.
        m_stderrPath = QCoreApplication::applicationDirPath() + QStringLiteral("/stderr.txt");
        m_savedStderr = ::dup(2);
        const int fd = ::open(QFile::encodeName(m_stderrPath).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        QVERIFY(fd >= 0);
        ::dup2(fd, 2);
        ::close(fd);
        qtTestHandler = qInstallMessageHandler(countingHandler);
        QVERIFY(installLogHandler());
    }

    void cleanupTestCase()
    {
        qInstallMessageHandler(qtTestHandler);
        ::dup2(m_savedStderr, 2);
        ::close(m_savedStderr);
    }

    void linesAsWritten()
    {
        const QString path = logFilePath();
        QCOMPARE(path, QCoreApplication::applicationDirPath() + QStringLiteral("/debug.log"));
        const int before = previousCalls;
        qWarning("W");
        qDebug("100%% done, %%s stays");
        qCritical("%s", "Привет, мир");
        QCOMPARE(previousCalls - before, 3);

        const QByteArray log = readFile(path);
        const QList<QByteArray> lines = log.split('\n');
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines.last(), QByteArray());
        QVERIFY(lines[0].startsWith("[W]"));
        QVERIFY(lines[0].endsWith(" W"));
        QCOMPARE(lines[0].size(), 3 + 22 + 1);
        QVERIFY(lines[1].startsWith("[D]"));
        QVERIFY(lines[1].endsWith(" 100% done, %s stays"));
        QVERIFY(lines[2].startsWith("[C]"));
        QVERIFY(lines[2].endsWith(QStringLiteral(" Привет, мир").toLocal8Bit()));
        for (int i = 0; i < 3; ++i)
            QVERIFY2(kLine.match(QString::fromLocal8Bit(lines[i])).hasMatch(), lines[i].constData());
        // The same bytes, line by line, on the standard error stream.
        QVERIFY(readFile(m_stderrPath).endsWith(log));
    }

    // Qt Quick's render thread and the QML loaders log from their own threads.
    void threadsWriteWholeLines()
    {
        const int before = readFile(logFilePath()).count('\n');
        constexpr int kThreads = 8;
        constexpr int kLines = 1000;
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([t] {
                for (int i = 0; i < kLines; ++i)
                    qDebug("thread %d line %d of a message long enough to be written in pieces", t, i);
            });
        }
        for (std::thread &thread : threads)
            thread.join();
        const QList<QByteArray> lines = readFile(logFilePath()).split('\n').mid(before);
        QCOMPARE(lines.size(), kThreads * kLines + 1);
        QSet<QString> texts;
        for (int i = 0; i < kThreads * kLines; ++i) {
            const QRegularExpressionMatch match = kLine.match(QString::fromLocal8Bit(lines[i]));
            QVERIFY2(match.hasMatch(), lines[i].constData());
            texts.insert(match.captured(1));
        }
        QCOMPARE(texts.size(), kThreads * kLines);
    }
};

int main(int argc, char **argv)
{
    if (!std::getenv(kCopiedEnv)) {
        QTemporaryDir dir;
        dir.setAutoRemove(false);
        const QString copy = dir.filePath(QStringLiteral("app_debuglog"));
        if (!dir.isValid() || !QFile::copy(QStringLiteral("/proc/self/exe"), copy)
            || !QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
            qFatal("cannot copy the test program");
        }
        setenv(kCopiedEnv, "1", 1);
        const QByteArray path = QFile::encodeName(copy);
        ::execv(path.constData(), argv);
        qFatal("cannot run the copied test program");
    }
    int result = 0;
    {
        QCoreApplication app(argc, argv);
        TestDebugLog test;
        result = QTest::qExec(&test, argc, argv);
    }
    // The copy and its folder go; the log was checked above.
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        self[n] = '\0';
        QDir(QFileInfo(QFile::decodeName(self)).absolutePath()).removeRecursively();
    }
    return result;
}

#include "test_debuglog.moc"
