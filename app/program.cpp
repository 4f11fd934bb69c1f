/*
 * Drives the program's life. run sets up the application, the settings and logging, hands over to
 * an already running instance if there is one, then builds objects through prepare and start and
 * runs the event loop. Objects owns everything start builds, and destroy resets it in a fixed
 * order. The destructor calls destroy as well, where resetting empty pointers does nothing. start
 * reports any failure by throwing std::runtime_error; run catches it, shows the failure and tears
 * down before returning 1.
 */
#include "program.h"

#include <QDebug>
#include <QDir>
#include <QFont>
#include <QMessageBox>
#include <QQuickView>
#include <QScreen>
#include <QStandardPaths>

#include <clocale>
#include <stdexcept>

#include "bgaserver.h"
#include "debuglog.h"
#include "karctrl.h"
#include "karsettings.h"
#include "mainwindow.h"
#include "metatypes.h"
#include "settingsdialog.h"
#include "singleapplication.h"
#include "startup.h"

namespace program {

namespace {

void makeFolder(const QString &path, const char *failure)
{
    // mkpath also succeeds when the folder already exists, so only a failed creation throws.
    if (!QDir().mkpath(path))
        throw std::runtime_error(failure);
}

} // namespace

Objects::Objects() = default;
Objects::~Objects() { destroy(); }

void Objects::destroy()
{
    view.reset();
    errorBox.reset();
    bgaServer.reset();
    settingsDialog.reset();
    karctrl.reset();
}

QUrl shippedScene()
{
    return QUrl(QLatin1String(startup::ScenePath));
}

void prepare(Objects &objects)
{
    objects.bgaServer = std::make_unique<BGAServer>();
    objects.errorBox = std::make_unique<QMessageBox>();
    objects.errorBox->setModal(true);
}

void start(SingleApplication &app, KarSettings &settings, Objects &objects, const QString &dataFolder,
           const QString &offlineStorage, const QUrl &scene)
{
    makeFolder(dataFolder, "failed to create data location folder");
    makeFolder(offlineStorage, "failed to create offline storage path folder");

    const uint language = startup::readLanguage(settings);
    startup::installTranslation(language);
    // Switches the C library to the environment's locale, after the translation is installed.
    std::setlocale(LC_ALL, "");

    objects.karctrl = std::make_unique<KarCtrl>();
    objects.karctrl->setSettings(&settings);
    // Every language other than English selects Russian.
    const QLocale::Language interfaceLanguage = language == startup::English ? QLocale::English : QLocale::Russian;
    objects.karctrl->setInterfaceLanguage(interfaceLanguage);
    objects.bgaServer->setInterfaceLanguage(interfaceLanguage);
    // The server uses the controller's device control, so the controller must exist first.
    objects.bgaServer->setDeviceControl(objects.karctrl->deviceControl());
    objects.settingsDialog = std::make_unique<SettingsDialog>(&settings);

    mainwindow::Parts parts;
    parts.app = &app;
    parts.settings = &settings;
    parts.karctrl = objects.karctrl.get();
    parts.settingsDialog = objects.settingsDialog.get();
    parts.bgaServer = objects.bgaServer.get();
    parts.errorBox = objects.errorBox.get();
    parts.offlineStoragePath = offlineStorage;
    // parts holds raw pointers; ownership stays with objects.
    objects.view = mainwindow::create(parts);
    QQuickView &view = *objects.view;
    startup::restoreGeometry(view, settings, app);

    view.setSource(scene);
    // The status is checked right after setSource, so a scene that is still loading or has errors
    // counts as a failure.
    if (view.status() != QQuickView::Ready)
        throw std::runtime_error("failed to load QML scene into a view");
    if (!objects.karctrl->loadSettings())
        throw std::runtime_error("failed to initiate connection");

    const int windowState = startup::storedWindowState(settings);
    view.show();
    // The stored states are applied only after show.
    view.setWindowStates(Qt::WindowStates(windowState));
}

int run(int argc, char **argv, const QUrl &scene)
{
    // A 192-dpi screen then reports 96 logical dpi at device pixel ratio 2: nothing is scaled
    // twice by the scene's own factor.
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    SingleApplication app(argc, argv, QLatin1String(startup::InstanceKey));
    QCoreApplication::setApplicationName(QLatin1String(startup::ApplicationName));
    QGuiApplication::setDesktopFileName(QLatin1String(startup::DesktopFileName));
    registerMetaTypes();

    const QString dataFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    KarSettings settings(dataFolder + QLatin1String("/ip.ini"));
    app.setSettings(&settings);

    // A second instance leaves the running one's log alone.
    if (startup::hasDebugSwitch(argc, argv) && !app.isRunning())
        installLogHandler(dataFolder);
    qDebug("QIM Manager v.%d.%d.%d %s %s", startup::VersionMajor, startup::VersionMinor,
           startup::VersionBuild, __DATE__, __TIME__);

    QFont font = QGuiApplication::font();
    font.setPointSize(10);
    QGuiApplication::setFont(font);

    // A second instance hands over a message and exits with 0 before any object is built.
    if (app.isRunning()) {
        qDebug("another instance of application is already running, exiting");
        app.sendMessage(QLatin1String(startup::HandOverMessage));
        return 0;
    }
    startup::quitOnTerminationSignals();

    const QScreen *screen = QGuiApplication::primaryScreen();
    // Without a primary screen, 0 is logged.
    qDebug() << "dpi: " << (screen ? screen->logicalDotsPerInch() : 0.0);
    const QString offlineStorage =
        QDir(QStandardPaths::writableLocation(QStandardPaths::DataLocation)).absolutePath();

    Objects objects;
    // prepare runs outside the try block below, so its failures skip the startup failure report.
    prepare(objects);

    int failure = 0;
    try {
        start(app, settings, objects, dataFolder, offlineStorage, scene);
    } catch (const std::runtime_error &e) {
        qWarning() << "There was an exception during application initalization:" << e.what();
        failure = StartupRuntimeError;
    } catch (...) {
        // Exceptions that are not runtime_error are reported with their own code and no log line.
        failure = StartupOtherError;
    }
    if (failure != 0) {
        startup::showStartupFailure(failure);
        // The event loop never runs on this path.
        objects.destroy();
        return 1;
    }

    QApplication::exec();

    // The placement is stored while the view still exists, before destroy resets it.
    startup::storeWindowPlacement(*objects.view, settings);
    qDebug("Exiting from main");
    objects.destroy();
    return 0;
}

} // namespace program
