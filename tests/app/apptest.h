// Support for the application core's QtTest programs.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdlib>
#include <memory>

#include "metatypes.h"

namespace qimapptest {

// Points HOME, XDG_DATA_HOME and TMPDIR at a fresh folder before anything reads them: the
// protocol library keeps the first data folder it is given for the life of the process, and
// no test may touch the user's own files.
inline std::unique_ptr<QTemporaryDir> isolateHome()
{
    auto home = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/qimapp-test-XXXXXX"));
    if (!home->isValid())
        qFatal("cannot make a temporary home folder");
    const QByteArray path = QFile::encodeName(home->path());
    const QByteArray data = path + "/data";
    const QByteArray tmp = path + "/temp";
    QDir().mkpath(QString::fromLocal8Bit(data));
    QDir().mkpath(QString::fromLocal8Bit(tmp));
    setenv("HOME", path.constData(), 1);
    setenv("XDG_DATA_HOME", data.constData(), 1);
    setenv("TMPDIR", tmp.constData(), 1);
    return home;
}

} // namespace qimapptest

// A test main with an isolated home and the application object of the given class.
#define QIM_APP_TEST_MAIN(AppClass, TestObject)                                                    \
    int main(int argc, char **argv)                                                                \
    {                                                                                              \
        const auto home = qimapptest::isolateHome();                                               \
        AppClass app(argc, argv);                                                                  \
        registerMetaTypes();                                                                       \
        TestObject test;                                                                           \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&test, argc, argv);                                                    \
    }
