// The window reaches the core only by name, and a name that is not there fails only at run time,
// where the window's own tests cannot see it: they stand in for the controller. This test reads
// the window's sources from the program's resources and checks every member they use on a
// context property, and every controller signal they handle, against the real classes.
#include <QApplication>
#include <QDirIterator>
#include <QFile>
#include <QMetaMethod>
#include <QMetaObject>
#include <QRegularExpression>
#include <QtTest>

#include "bgaserver.h"
#include "favoritesmodel.h"
#include "karctrl.h"
#include "karsettings.h"
#include "reservelistmodel.h"
#include "settingsdialog.h"
#include "songmodel.h"
#include "songmodelitem.h"

namespace {

struct Source
{
    QString name;
    QString text;
};

// Only files directly in the folder are listed, since the iterator is not given the flag to
// recurse into subfolders. A file that cannot be opened is skipped without a message, and each
// test calls this anew, reading the resources again.
QList<Source> windowSources()
{
    QList<Source> sources;
    QDirIterator it(QStringLiteral(":/qml/qimmanager"), {QStringLiteral("*.qml"), QStringLiteral("*.js")},
                    QDir::Files);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly))
            sources.append({file.fileName(), QString::fromUtf8(file.readAll())});
    }
    return sources;
}

// The classes behind the context properties (and "opts", the song item of every row).
const QHash<QString, const QMetaObject *> &contextClasses()
{
    // Built once, on the first call. A receiver name missing here is not treated as a context
    // property, so its uses go unchecked; two names share SongModel's class.
    static const QHash<QString, const QMetaObject *> classes{
        {QStringLiteral("karctrl"), &KarCtrl::staticMetaObject},
        {QStringLiteral("bgaServer"), &BGAServer::staticMetaObject},
        {QStringLiteral("fullModel"), &SongModel::staticMetaObject},
        {QStringLiteral("blacklistModel"), &SongModel::staticMetaObject},
        {QStringLiteral("reservModel"), &ReserveListModel::staticMetaObject},
        {QStringLiteral("favoritesModel"), &FavoritesModel::staticMetaObject},
        {QStringLiteral("karsettings"), &KarSettings::staticMetaObject},
        {QStringLiteral("settings"), &SettingsDialog::staticMetaObject},
        {QStringLiteral("opts"), &SongModelItem::staticMetaObject},
    };
    return classes;
}

// Properties match by name alone, and so do methods, with any signature: an overload with other
// arguments still passes. Any public method counts, whether a signal, a slot or an invokable.
bool hasMember(const QMetaObject *meta, const QString &name)
{
    const QByteArray wanted = name.toLatin1();
    if (meta->indexOfProperty(wanted.constData()) >= 0)
        return true;
    // The method range includes those of the base classes, so members inherited from QObject or a
    // model base are found too.
    for (int i = 0; i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.name() == wanted && method.access() == QMetaMethod::Public
            && method.methodType() != QMetaMethod::Constructor)
            return true;
    }
    return false;
}

// Unlike hasMember, this accepts signals only and does not look at their access.
bool hasSignal(const QMetaObject *meta, const QString &name)
{
    const QByteArray wanted = name.toLatin1();
    for (int i = 0; i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.methodType() == QMetaMethod::Signal && method.name() == wanted)
            return true;
    }
    return false;
}

// The body of each "Connections { ... }" block, up to the brace at its own indentation.
QList<QString> connectionBlocks(const QString &text)
{
    QList<QString> blocks;
    const QStringList lines = text.split(QLatin1Char('\n'));
    // It matches only a line that holds "Connections {" and nothing else, so a block that opens
    // with "Connections { target: x" on one line is never read. The captured indentation plus "}"
    // is the exact text of the closing line.
    static const QRegularExpression opening(QStringLiteral("^(\\s*)Connections\\s*\\{\\s*$"));
    for (int i = 0; i < lines.size(); ++i) {
        const QRegularExpressionMatch match = opening.match(lines.at(i));
        if (!match.hasMatch())
            continue;
        const QString closing = match.captured(1) + QLatin1Char('}');
        QString block;
        // When no line equals the closing text (other indentation, trailing spaces), the block
        // runs to the end of the file. A nested Connections lies inside its outer block and is
        // also collected as a block of its own.
        for (int j = i + 1; j < lines.size() && lines.at(j) != closing; ++j)
            block += lines.at(j) + QLatin1Char('\n');
        blocks.append(block);
    }
    return blocks;
}

// The handler name minus "on", first letter lowered: "SongsChanged" gives "songsChanged". The
// handler pattern guarantees at least one character.
QString signalOfHandler(const QString &handler)
{
    return handler.at(0).toLower() + handler.mid(1);
}

} // namespace

class QmlContractTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // More than 10 files are required so that a wrong resource path cannot make both checks
        // pass with nothing to check.
        QVERIFY2(windowSources().size() > 10, "the window's sources are in the resources");
    }

    void membersUsedOnContextPropertiesExist()
    {
        // For "karctrl.playSong(" this captures "karctrl" and "playSong". Matches inside comments
        // and strings count too, and in "karctrl.a.b" only "a" is checked, since the search
        // resumes after it.
        static const QRegularExpression use(QStringLiteral("\\b(\\w+)\\.([A-Za-z_]\\w*)"));
        QStringList missing;
        int checked = 0;
        for (const Source &source : windowSources()) {
            auto it = use.globalMatch(source.text);
            while (it.hasNext()) {
                const QRegularExpressionMatch match = it.next();
                const QMetaObject *meta = contextClasses().value(match.captured(1));
                if (!meta)
                    continue;
                ++checked;
                if (!hasMember(meta, match.captured(2)))
                    missing << source.name + QStringLiteral(": ") + match.captured(0);
            }
        }
        // The same missing use repeated in a file is reported once, while checked counts every
        // occurrence.
        missing.removeDuplicates();
        QVERIFY2(checked > 50, "the uses were found");
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QLatin1Char('\n'))));
    }

    void handledSignalsExist()
    {
        // Only the first "target:" in a block's text is used; a block without one gives an empty
        // name, which is not in the table, so the block is skipped.
        static const QRegularExpression target(QStringLiteral("\\btarget:\\s*(\\w+)"));
        // Only handlers written as "function onXxx(" are found; the "onXxx: ..." form is not
        // matched.
        static const QRegularExpression handler(QStringLiteral("\\bfunction on([A-Z]\\w*)\\s*\\("));
        QStringList missing;
        int checked = 0;
        for (const Source &source : windowSources()) {
            for (const QString &block : connectionBlocks(source.text)) {
                const QMetaObject *meta = contextClasses().value(target.match(block).captured(1));
                if (!meta)
                    continue;
                auto it = handler.globalMatch(block);
                while (it.hasNext()) {
                    const QString name = signalOfHandler(it.next().captured(1));
                    ++checked;
                    if (!hasSignal(meta, name))
                        missing << source.name + QStringLiteral(": ") + name;
                }
            }
        }
        QVERIFY2(checked > 10, "the handlers were found");
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QLatin1Char('\n'))));
    }
};

QTEST_MAIN(QmlContractTest)
#include "test_contract.moc"
