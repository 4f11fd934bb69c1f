// The QuickTest runner of the window's tests: the scene gets the real controller, settings,
// dialog and models as its context properties (the controller never connects), and any warning
// of a QML engine fails the run, even when every test case passed; so does a delegate thrown
// away half made, which Qt reports only as information.
#include <QApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlError>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTranslator>
#include <QtQuickTest/quicktest.h>

#include <cstdio>
#include <memory>

#include "apptest.h"
#include "bgaserver.h"
#include "karctrl.h"
#include "karsettings.h"
#include "mainwindow.h"
#include "settingsdialog.h"

// The interface language as the program sets it at start, for the items a test makes from then
// on: "ru" installs the program's Russian translation, anything else leaves the English texts.
class TestLanguage : public QObject
{
    Q_OBJECT
public:
    ~TestLanguage() override { QCoreApplication::removeTranslator(&m_russian); }

    Q_INVOKABLE bool use(const QString &language)
    {
        QCoreApplication::removeTranslator(&m_russian);
        if (language != QLatin1String("ru"))
            return true;
        return m_russian.load(QStringLiteral(":/lang_ru")) && QCoreApplication::installTranslator(&m_russian);
    }

private:
    QTranslator m_russian;
};

class SceneSetup : public QObject
{
    Q_OBJECT
public:
    int warningCount() const { return m_warnings; }

public slots:
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        if (!m_settings) {
            m_settings = std::make_unique<KarSettings>(m_dir.filePath(QStringLiteral("ip.ini")));
            m_ctrl = std::make_unique<KarCtrl>(QStringLiteral("127.0.0.1"));
            m_ctrl->setSettings(m_settings.get());
            m_dialog = std::make_unique<SettingsDialog>(m_settings.get());
            m_bga = std::make_unique<BGAServer>();
            m_window = std::make_unique<QQuickWindow>();
            mainwindow::registerQmlTypes();
        }
        mainwindow::Parts parts;
        parts.settings = m_settings.get();
        parts.karctrl = m_ctrl.get();
        parts.settingsDialog = m_dialog.get();
        parts.bgaServer = m_bga.get();
        mainwindow::setContextProperties(engine->rootContext(), m_window.get(), parts);
        engine->rootContext()->setContextProperty(QStringLiteral("testLanguage"), &m_language);
        engine->setOfflineStoragePath(m_dir.filePath(QStringLiteral("storage")));
        connect(engine, &QQmlEngine::warnings, this, [this](const QList<QQmlError> &warnings) {
            for (const QQmlError &w : warnings) {
                ++m_warnings;
                std::fprintf(stderr, "QML warning: %s\n", qPrintable(w.toString()));
            }
        });
    }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<KarSettings> m_settings;
    std::unique_ptr<KarCtrl> m_ctrl;
    std::unique_ptr<SettingsDialog> m_dialog;
    std::unique_ptr<BGAServer> m_bga;
    std::unique_ptr<QQuickWindow> m_window;
    TestLanguage m_language;
    int m_warnings = 0;
};

namespace {

int halfMadeObjects = 0;
QtMessageHandler previousHandler = nullptr;

void countHalfMadeObjects(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.contains(QLatin1String("destroyed during incubation")))
        ++halfMadeObjects;
    if (previousHandler)
        previousHandler(type, context, message);
}

} // namespace

int main(int argc, char **argv)
{
    previousHandler = qInstallMessageHandler(countHalfMadeObjects);
    const auto home = qimapptest::isolateHome();
    QApplication app(argc, argv);
    registerMetaTypes();
    SceneSetup setup;
    const int result = quick_test_main_with_setup(argc, argv, "qml_scene", nullptr, &setup);
    if (setup.warningCount() > 0) {
        std::fprintf(stderr, "FAIL: %d QML warning(s)\n", setup.warningCount());
        return 1;
    }
    if (halfMadeObjects > 0) {
        std::fprintf(stderr, "FAIL: %d object(s) destroyed during incubation\n", halfMadeObjects);
        return 1;
    }
    return result;
}

#include "qmltest_main.moc"
