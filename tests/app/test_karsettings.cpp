// KarSettings: the "true"/"false" rule on a hand-written INI file, round trips through the
// file, and a write that cannot reach the disk.
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRect>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/mount.h>

#include <cstdio>
#include <memory>

#include "apptest.h"
#include "karsettings.h"

namespace {

// Argument that main checks for, with a folder and a file after it (argc 4), to run this binary as
// the read-only child instead of the test suite.
const char *const ReadOnlyChildFlag = "--read-only-child";
// Exit code of the child when either mount call fails; the parent skips the test on it instead of
// failing.
const int ChildCannotMount = 77;

// A QVERIFY failure here returns only from this helper; QtTest still records it, and the calling
// test goes on.
void writeText(const QString &path, const QByteArray &text)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

// Gives an empty array when the file cannot be opened, so a lost file never compares equal to a
// non-empty original.
QByteArray readText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Filled in the child process only; the parent reads just its size from the printed report.
QStringList warnings;

// Other message types are dropped and not passed to the default handler, so they neither print nor
// count.
void collectWarnings(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type == QtWarningMsg)
        warnings << text;
}

// Runs in a private mount namespace: the settings folder is bind-mounted read-only over
// itself (root ignores file modes, a read-only mount it cannot ignore).
int readOnlyChild(const char *folder, const char *file)
{
    // The folder must first become a bind mount of itself; only then can the second call remount
    // that bind read-only. Either failing means the namespace cannot host the test.
    if (mount(folder, folder, nullptr, MS_BIND, nullptr) != 0
        || mount(folder, folder, nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
        return ChildCannotMount;
    // Installed before the settings object exists, so warnings from setValue, sync or the
    // destructor are all counted.
    qInstallMessageHandler(collectWarnings);
    // Kept outside the block because it is read after the settings object has been destroyed.
    bool synced = true;
    {
        // The inner block ends the object's life before the counts are printed, so any warning
        // from its destructor is counted too.
        KarSettings settings(QString::fromLocal8Bit(file));
        settings.setValue(QStringLiteral("net/ip"), QStringLiteral("127.0.0.9"));
        synced = settings.sync();
        // Still readable while the write failed.
        std::printf("value=%s\n", qPrintable(settings.value(QStringLiteral("net/ip")).toString()));
    }
    // The parent parses this line: it expects "synced=0" and a warning count that is not 0.
    std::printf("synced=%d warnings=%d\n", synced ? 1 : 0, static_cast<int>(warnings.size()));
    // Returns 0 even though sync failed; the failure travels in the text, so a non-zero code means
    // the child broke.
    return 0;
}

} // namespace

class KarSettingsTest : public QObject
{
    Q_OBJECT
private slots:
    // Runs before each test function; replacing the pointer deletes the previous folder, so every
    // test starts with no ip.ini.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_path = m_dir->filePath(QStringLiteral("ip.ini"));
    }

    void storedTexts_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("true") << "kar/t" << QVariant(true);
        QTest::newRow("false") << "kar/f" << QVariant(false);
        QTest::newRow("capital True stays text") << "kar/capital" << QVariant(QStringLiteral("True"));
        QTest::newRow("one stays text") << "kar/one" << QVariant(QStringLiteral("1"));
        QTest::newRow("spaced true stays text") << "kar/spaced" << QVariant(QStringLiteral("true "));
        QTest::newRow("number is text") << "kar/volume" << QVariant(QStringLiteral("50"));
    }

    void storedTexts()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, expected);
        // The quotes keep the trailing space in the stored text, so that row tests that "true " is
        // not trimmed into a bool.
        writeText(m_path, "[kar]\nt=true\nf=false\ncapital=True\none=1\nspaced=\"true \"\n"
                          "volume=50\n");
        KarSettings settings(m_path);
        // A default is passed so that a key the parser lost would come back as "default" and fail
        // the comparison.
        const QVariant value = settings.value(key, QStringLiteral("default"));
        // QVariant equality can convert between types, so this type check is what tells a bool
        // apart from the text "true".
        QCOMPARE(value.type(), expected.type());
        QCOMPARE(value, expected);
    }

    // The stored number is text (see storedTexts), yet toInt still converts it and sets ok.
    void storedNumberConvertsWithToInt()
    {
        writeText(m_path, "[kar]\nvolume=50\n");
        KarSettings settings(m_path);
        bool ok = false;
        QCOMPARE(settings.value(QStringLiteral("kar/volume")).toInt(&ok), 50);
        QVERIFY(ok);
    }

    void missingKeysGiveTheDefault()
    {
        KarSettings settings(m_path);
        QVERIFY(!settings.value(QStringLiteral("x")).isValid());
        // The rule applies to the default as well.
        const QVariant fromTextDefault = settings.value(QStringLiteral("x"), QStringLiteral("true"));
        QCOMPARE(fromTextDefault.type(), QVariant::Bool);
        QCOMPARE(fromTextDefault.toBool(), true);
        QCOMPARE(settings.value(QStringLiteral("x"), QStringLiteral("False")),
                 QVariant(QStringLiteral("False")));
        QCOMPARE(settings.value(QStringLiteral("net/ip"), QStringLiteral("192.168.1.101")),
                 QVariant(QStringLiteral("192.168.1.101")));
        // Reading creates nothing.
        QVERIFY(!QFile::exists(m_path));
    }

    void valuesSurviveTheFile()
    {
        const QRect geometry(459, 239, 1000, 560);
        {
            KarSettings settings(m_path);
            settings.setValue(QStringLiteral("view/capitalizeArtists"), false);
            settings.setValue(QStringLiteral("kar/volume"), 3);
            settings.setValue(QStringLiteral("main/geometry"), geometry);
            settings.setValue(QStringLiteral("net/ip"), QStringLiteral("127.0.0.5"));
            settings.setValue(QStringLiteral("kar/singer"), QStringLiteral("Певец"));
        }
        KarSettings again(m_path);
        // The default is true, so a key lost in the round trip would fail the comparison with
        // false.
        QCOMPARE(again.value(QStringLiteral("view/capitalizeArtists"), true), QVariant(false));
        QCOMPARE(again.value(QStringLiteral("kar/volume")).toInt(), 3);
        // The rectangle is written and read back through the file, then compared field by field
        // with the original.
        QCOMPARE(again.value(QStringLiteral("main/geometry")).toRect(), geometry);
        QCOMPARE(again.value(QStringLiteral("net/ip")).toString(), QStringLiteral("127.0.0.5"));
        // Non-ASCII text checks that the file round trip keeps Cyrillic intact.
        QCOMPARE(again.value(QStringLiteral("kar/singer")).toString(), QStringLiteral("Певец"));
    }

    void failedWriteIsReportedAndTheFileKept()
    {
        const QByteArray original = "[net]\nip=127.0.0.1\n";
        writeText(m_path, original);
        QProcess child;
        // The child's stderr goes straight to the test's stderr; only stdout is kept for parsing.
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // unshare -m runs this same binary in a new mount namespace, so the read-only mount never
        // touches the parent's view; "--" ends unshare's own options.
        child.start(QStringLiteral("unshare"),
                    {QStringLiteral("-m"), QStringLiteral("--"), QCoreApplication::applicationFilePath(),
                     QString::fromLatin1(ReadOnlyChildFlag), m_dir->path(), m_path});
        if (!child.waitForStarted(5000))
            QSKIP("unshare is not available");
        QVERIFY(child.waitForFinished(20000));
        const QByteArray out = child.readAllStandardOutput();
        // unshare itself fails with 1 before the child runs; the child says 77 when it cannot mount.
        const bool noNamespace = child.exitCode() == 1 && out.isEmpty();
        // A crash or a timeout is never skipped; only a normal exit with code 1 and no output, or
        // code 77, counts as an unusable environment.
        if (child.exitStatus() == QProcess::NormalExit && (noNamespace || child.exitCode() == ChildCannotMount))
            QSKIP("a private read-only mount cannot be made here");
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        QVERIFY2(out.contains("value=127.0.0.9\n"), out.constData());
        // "synced=0" shows that sync reported the failure; the next check rules out a silent one
        // with no warnings.
        QVERIFY2(out.contains("synced=0 warnings="), out.constData());
        QVERIFY2(!out.contains("warnings=0"), out.constData());
        // The file still holds the original bytes, so the failed write left no partial content
        // behind.
        QCOMPARE(readText(m_path), original);
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;
};

int main(int argc, char **argv)
{
    // Only the child invocation from failedWriteIsReportedAndTheFileKept has exactly these three
    // arguments.
    if (argc == 4 && qstrcmp(argv[1], ReadOnlyChildFlag) == 0) {
        QCoreApplication app(argc, argv);
        return readOnlyChild(argv[2], argv[3]);
    }
    // The normal path: QtTest gets argc and argv, so test-function names and options work as
    // usual.
    QCoreApplication app(argc, argv);
    KarSettingsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_karsettings.moc"
