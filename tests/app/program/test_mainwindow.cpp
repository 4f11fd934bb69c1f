// The main window's set-up (titles, error box, QML types, the scene's context properties) and
// the start-up pieces that need no process of their own: language, placement, failure box.
#include <QApplication>
#include <QImageReader>
#include <QTranslator>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickView>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "apptest.h"
#include "bgaserver.h"
#include "favoritesmodel.h"
#include "karctrl.h"
#include "karsettings.h"
#include "mainwindow.h"
#include "modalboxes.h"
#include "program.h"
#include "reservelistmodel.h"
#include "settingsdialog.h"
#include "singleapplication.h"
#include "songmodel.h"
#include "startup.h"

namespace {

// Every title helper extends this text, and titleTexts also checks it against baseTitle(), so a
// change of version must be made in both places.
const QString kBase = QStringLiteral("QIM Manager v.3.0.95");

// The wired window with the real objects behind it; the controller never connects.
struct Rig {
    // Declaration order matters here. dir is built first, because settings opens its file inside
    // it, and settings comes before the dialog that takes its address. view is declared last, so
    // it is destroyed first, before the objects the scene refers to.
    QTemporaryDir dir;
    KarSettings settings{dir.filePath(QStringLiteral("ip.ini"))};
    KarCtrl ctrl{QStringLiteral("127.0.0.1")};
    SettingsDialog dialog{&settings};
    BGAServer bga;
    QMessageBox errorBox;
    std::unique_ptr<QQuickView> view;

    Rig()
    {
        errorBox.setModal(true);
        mainwindow::Parts parts;
        // qobject_cast returns null unless the application is a SingleApplication. main builds
        // one, so the window gets a real application object.
        parts.app = qobject_cast<SingleApplication *>(QCoreApplication::instance());
        parts.settings = &settings;
        parts.karctrl = &ctrl;
        parts.settingsDialog = &dialog;
        parts.bgaServer = &bga;
        parts.errorBox = &errorBox;
        // The scene's offline storage goes inside the temporary folder, so running the test leaves
        // nothing behind.
        parts.offlineStoragePath = dir.filePath(QStringLiteral("storage"));
        view = mainwindow::create(parts);
    }
};

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Rigs create and destroy windows and boxes test after test. Without this setting, closing
        // the last visible one could make the application quit in the middle of the run.
        QGuiApplication::setQuitOnLastWindowClosed(false);
    }

    void titleTexts_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("expected");
        // Idle adds nothing to the base title; Playing and Paused each append a word in
        // parentheses.
        QTest::newRow("idle") << mainwindow::playerStateTitle(kBase, KarCtrl::Idle) << kBase;
        QTest::newRow("playing") << mainwindow::playerStateTitle(kBase, KarCtrl::Playing) << kBase + " (Playing)";
        QTest::newRow("paused") << mainwindow::playerStateTitle(kBase, KarCtrl::Paused) << kBase + " (Paused)";
        QTest::newRow("ok") << mainwindow::connectionStateTitle(kBase, KarCtrl::ok, "Ready") << kBase;
        QTest::newRow("error") << mainwindow::connectionStateTitle(kBase, KarCtrl::error, "Error") << kBase + " (Error)";
        // The percentage is rounded to the nearest whole number: 1/3 is 33.3, giving 33, and 2/3
        // is 66.7, giving 67. A total of zero gives 0% rather than a division by zero.
        QTest::newRow("1/3") << mainwindow::progressTitle(kBase, "Database downloading", 1, 3)
                             << kBase + " Database downloading (33%)";
        QTest::newRow("3/3") << mainwindow::progressTitle(kBase, "X", 3, 3) << kBase + " X (100%)";
        QTest::newRow("0/5") << mainwindow::progressTitle(kBase, "X", 0, 5) << kBase + " X (0%)";
        QTest::newRow("5/0") << mainwindow::progressTitle(kBase, "X", 5, 0) << kBase + " X (0%)";
        // 1/200 is exactly 0.5%, and it shows as 1%, so halves round up.
        QTest::newRow("1/200 rounds up") << mainwindow::progressTitle(kBase, "X", 1, 200) << kBase + " X (1%)";
        QTest::newRow("2/3 rounds") << mainwindow::progressTitle(kBase, "X", 2, 3) << kBase + " X (67%)";
        // 2000000000 × 100 lies outside the int range, so this row requires a percentage computed
        // without overflowing int.
        QTest::newRow("large counts") << mainwindow::progressTitle(kBase, "X", 2000000000, 2000000000) << kBase + " X (100%)";
    }
    void titleTexts()
    {
        QFETCH(QString, title);
        QFETCH(QString, expected);
        QCOMPARE(title, expected);
        QCOMPARE(mainwindow::baseTitle(), kBase);
    }

    // The controller's signals reach the title; an unchanged text is not set again.
    void titleFollowsController()
    {
        Rig rig;
        QCOMPARE(rig.view->title(), kBase);
        // setState alone changes the title, so the connection state is followed as well as the
        // player state.
        rig.ctrl.setState(KarCtrl::error);
        QCOMPARE(rig.view->title(), kBase + " (Error)");
        emit rig.ctrl.playerStateChanged(KarCtrl::Playing);
        QCOMPARE(rig.view->title(), kBase + " (Playing)");
        rig.ctrl.setState(KarCtrl::ok);
        QCOMPARE(rig.view->title(), kBase);
        emit rig.ctrl.playerStateChanged(KarCtrl::Paused);
        QCOMPARE(rig.view->title(), kBase + " (Paused)");

        // The databaseIndexing state supplies the "Database indexing" label that the progress
        // titles use.
        rig.ctrl.setState(KarCtrl::databaseIndexing);
        QSignalSpy titles(rig.view.get(), &QWindow::windowTitleChanged);
        // There are 201 calls for 0..200 out of 200, and with halves rounding up every whole
        // percent from 0 to 100 occurs. The spy counts 101 changes, one per distinct percentage,
        // which shows that an unchanged text is not set again.
        for (int n = 0; n <= 200; ++n)
            emit rig.ctrl.progress(n, 200);
        QCOMPARE(rig.view->title(), kBase + " Database indexing (100%)");
        QCOMPARE(titles.count(), 101); // 0 %, then one per whole per cent
    }

    // Errors share one box, shown without waiting; the later error replaces the earlier.
    void errorBox()
    {
        Rig rig;
        // The box is shown without blocking, because a blocking exec here would stop the test
        // until someone answered it.
        emit rig.ctrl.errorOccurred(QStringLiteral("first"), QMessageBox::Warning);
        QVERIFY(rig.errorBox.isVisible());
        QCOMPARE(rig.errorBox.text(), QStringLiteral("first"));
        QCOMPARE(rig.errorBox.icon(), QMessageBox::Warning);
        emit rig.ctrl.errorOccurred(QStringLiteral("second"), QMessageBox::Critical);
        QCOMPARE(rig.errorBox.text(), QStringLiteral("second"));
        QCOMPARE(rig.errorBox.icon(), QMessageBox::Critical);
        // Exactly one top-level entry for this box means the second error reused it instead of
        // opening another box.
        QCOMPARE(QApplication::topLevelWidgets().count(&rig.errorBox), 1);
        QVERIFY(rig.errorBox.isModal());
        rig.errorBox.close();
    }

    void contextProperties()
    {
        Rig rig;
        QQmlContext *context = rig.view->rootContext();
        QObject *app = QCoreApplication::instance();
        // These are the 28 names the scene relies on. Object entries are compared by pointer
        // identity; numbers, booleans and strings are compared by value.
        const QList<QPair<QString, QVariant>> expected = {
            {"karsettings", QVariant::fromValue<QObject *>(&rig.settings)},
            {"karctrl", QVariant::fromValue<QObject *>(&rig.ctrl)},
            {"app", QVariant::fromValue<QObject *>(app)},
            {"mainwindow", QVariant::fromValue<QObject *>(rig.view.get())},
            {"settings", QVariant::fromValue<QObject *>(&rig.dialog)},
            {"scalingFactor", 1.0},
            {"bgaServer", QVariant::fromValue<QObject *>(&rig.bga)},
            {"fullModel", QVariant::fromValue<QObject *>(rig.ctrl.fullModel())},
            {"reservModel", QVariant::fromValue<QObject *>(rig.ctrl.reservModel())},
            {"blacklistModel", QVariant::fromValue<QObject *>(rig.ctrl.blacklistModel())},
            {"favoritesModel", QVariant::fromValue<QObject *>(rig.ctrl.favoritesModel())},
            {"logicalDpi", QGuiApplication::primaryScreen()->logicalDotsPerInch()},
            {"MEDIA_TYPE_MIDI", 2},
            {"MEDIA_TYPE_LIVE", 1},
            {"MEDIA_TYPE_LOSSLESS", 4},
            {"QIM_SEARCH_MIDI", 0x20000},
            {"QIM_SEARCH_LIVE", 0x10000},
            {"QIM_SEARCH_ARTIST", 0x4000},
            {"QIM_SEARCH_TITLE", 0x2000},
            {"QIM_SEARCH_TEXT", 0x1000},
            {"QIM_SEARCH_MOVIE", 0x8000},
            {"QIM_SEARCH_GENRE_ALL_MASK", 0xFFF},
            {"QIM_SEARCH_ALL", 0x7FFFF},
            {"SORTBY_NUMBER", 2},
            {"SORTBY_ARTIST", 4},
            {"SORTBY_TITLE", 8},
            {"appTitle", kBase},
            {"hotReloadEnabled", false},
        };
        // Pins the list at 28 entries, so an entry cannot be dropped from it unnoticed.
        QCOMPARE(expected.size(), 28);
        for (const auto &entry : expected) {
            const QVariant actual = context->contextProperty(entry.first);
            QVERIFY2(actual.isValid(), qPrintable(entry.first));
            // Only entries that hold a QObject pointer are compared as pointers. Every other entry
            // uses QVariant equality, and the actual value is printed on failure.
            if (entry.second.canConvert<QObject *>() && entry.second.userType() == QMetaType::QObjectStar)
                QVERIFY2(actual.value<QObject *>() == entry.second.value<QObject *>(), qPrintable(entry.first));
            else
                QVERIFY2(actual == entry.second, qPrintable(entry.first + ": " + actual.toString()));
        }
        // The minimum size checked here is the same 1000 × 560 that startup::restoredGeometry
        // falls back to for bad stored sizes.
        QCOMPARE(rig.view->minimumSize(), QSize(1000, 560));
        QCOMPARE(rig.view->resizeMode(), QQuickView::SizeRootObjectToView);
        QCOMPARE(rig.view->engine()->offlineStoragePath(), rig.dir.filePath(QStringLiteral("storage")));
        QVERIFY(!rig.view->icon().isNull());
    }

    // The scene reads the enumerations; it cannot make a second controller or server.
    void qmlTypes()
    {
        // The registration has to happen before the components are compiled; otherwise "import
        // Velmora 1.0" does not resolve.
        mainwindow::registerQmlTypes();
        QQmlEngine engine;
        QQmlComponent reads(&engine);
        reads.setData("import QtQml 2.2\nimport Velmora 1.0\n"
                      "QtObject { property int playing: KarCtrl.Playing; property int paused: KarCtrl.Paused }",
                      QUrl());
        std::unique_ptr<QObject> object(reads.create());
        QVERIFY2(object, qPrintable(reads.errorString()));
        QCOMPARE(object->property("playing").toInt(), 1);
        QCOMPARE(object->property("paused").toInt(), 2);
        // Both names can be read from the scene but not instantiated: creating either one must
        // yield null and leave the component in error.
        for (const char *type : {"KarCtrl", "BGAPlayerServer"}) {
            QQmlComponent creates(&engine);
            creates.setData(QByteArray("import Velmora 1.0\n") + type + " {}", QUrl());
            std::unique_ptr<QObject> made(creates.create());
            QVERIFY2(!made, type);
            QVERIFY(creates.isError());
        }
    }

    void scalingFactor()
    {
        QWindow window;
        const double dpi = window.screen()->logicalDotsPerInchY();
        // The logical DPI is rounded to a whole number, passed through float and divided by 96: 96
        // gives 1.0 and 120 gives 1.25. The expected value goes through the same float step so
        // that the comparison is exact.
        QCOMPARE(mainwindow::scalingFactor(window), double(float(std::lround(dpi)) / 96.0f));
    }

    void debugSwitch_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("on");
        // Only the exact word "-debug" counts, in any letter case and at any position, argv[0]
        // included. Two dashes, a value or a missing dash do not count.
        QTest::newRow("none") << QStringList{"qimmanager"} << false;
        QTest::newRow("lower") << QStringList{"qimmanager", "-debug"} << true;
        QTest::newRow("upper") << QStringList{"qimmanager", "-DEBUG"} << true;
        QTest::newRow("mixed, not last") << QStringList{"qimmanager", "-DeBuG", "x"} << true;
        QTest::newRow("as program path") << QStringList{"-debug"} << true;
        QTest::newRow("two dashes") << QStringList{"qimmanager", "--debug"} << false;
        QTest::newRow("with value") << QStringList{"qimmanager", "-debug=1"} << false;
        QTest::newRow("no dash") << QStringList{"qimmanager", "debug"} << false;
    }
    void debugSwitch()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, on);
        // argv is filled only after bytes is complete, so no pointer is taken while the vector can
        // still reallocate. bytes outlives the call, which keeps the pointers valid.
        std::vector<QByteArray> bytes;
        std::vector<char *> argv;
        for (const QString &a : args)
            bytes.push_back(a.toLocal8Bit());
        for (QByteArray &b : bytes)
            argv.push_back(b.data());
        QCOMPARE(startup::hasDebugSwitch(int(argv.size()), argv.data()), on);
    }

    void language_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<uint>("expected");
        // Only 96 and 31 are kept. An absent key, any other number or a text all give 96.
        QTest::newRow("absent") << QVariant() << 96u;
        QTest::newRow("Russian") << QVariant(96) << 96u;
        QTest::newRow("English") << QVariant(31) << 31u;
        QTest::newRow("other code") << QVariant(7) << 96u;
        QTest::newRow("text") << QVariant("english") << 96u;
    }
    void language()
    {
        QFETCH(QVariant, stored);
        QFETCH(uint, expected);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("ip.ini"));
        {
            KarSettings settings(path);
            if (stored.isValid())
                settings.setValue(QStringLiteral("main/language"), stored);
            QCOMPARE(startup::readLanguage(settings), expected);
        }
        QSettings reread(path, QSettings::IniFormat);
        QCOMPARE(reread.value(QStringLiteral("main/language")).toUInt(), expected);
    }

    // The primary screen's available area is (0, 0, 1280, 770); a second screen, when there is
    // one, stands to its right.
    void restoredGeometry_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("secondScreen");
        QTest::addColumn<bool>("usable");
        QTest::addColumn<QRect>("expected");
        // A missing value, or one that is not a rectangle, is reported as unusable and leaves the
        // result unchecked.
        QTest::newRow("absent") << QVariant() << false << false << QRect();
        QTest::newRow("text") << QVariant("wide") << false << false << QRect();
        QTest::newRow("fits") << QVariant(QRect(10, 20, 1100, 600)) << false << true << QRect(10, 20, 1100, 600);
        // An oversized rectangle is cut to the available 1280 × 770. Its position stays, because
        // it still overlaps the screen.
        QTest::newRow("too large, partly off screen") << QVariant(QRect(-50, 300, 3000, 2000)) << false << true
                                                      << QRect(-50, 300, 1280, 770);
        // A size below the minimum, negative included, becomes the 1000 × 560 minimum at the
        // stored position.
        QTest::newRow("negative size") << QVariant(QRect(5, 5, -10, -10)) << false << true << QRect(5, 5, 1000, 560);
        QTest::newRow("one pixel") << QVariant(QRect(5, 5, 1, 1)) << false << true << QRect(5, 5, 1000, 560);
        // A rectangle wholly to the right is pulled back so its right edge meets the screen's:
        // 1280 − 1100 = 180, and y stays 100.
        QTest::newRow("wholly right") << QVariant(QRect(3000, 100, 1100, 600)) << false << true
                                      << QRect(180, 100, 1100, 600);
        QTest::newRow("wholly above and left") << QVariant(QRect(-4000, -900, 1000, 560)) << false << true
                                               << QRect(0, 0, 1000, 560);
        // The rectangle is first cut to 1280 × 770 and then placed at 1280 − 1280 = 0 and 770 −
        // 770 = 0.
        QTest::newRow("wholly below, too large") << QVariant(QRect(100, 5000, 3000, 2000)) << false << true
                                                 << QRect(0, 0, 1280, 770);
        QTest::newRow("on the second screen") << QVariant(QRect(1500, 100, 1100, 600)) << true << true
                                              << QRect(1500, 100, 1100, 600);
        // A rectangle beyond both screens lands on the primary one, at x = 180, not on the second
        // screen.
        QTest::newRow("past the second screen") << QVariant(QRect(5000, 100, 1100, 600)) << true << true
                                                << QRect(180, 100, 1100, 600);
    }
    void restoredGeometry()
    {
        QFETCH(QVariant, stored);
        QFETCH(bool, secondScreen);
        QFETCH(bool, usable);
        QFETCH(QRect, expected);
        const QRect primary(0, 0, 1280, 770);
        QRegion screens(primary);
        if (secondScreen)
            screens += QRect(1280, 0, 1920, 1080);
        QRect result;
        // The primary screen's area sets the size limits and the fallback position, while the
        // region of all screens decides whether the stored rectangle is visible at all.
        QCOMPARE(startup::restoredGeometry(stored, primary, screens, QSize(1000, 560), &result), usable);
        if (usable)
            QCOMPARE(result, expected);
    }

    // The whole start as the program makes it, read in the process: a stored placement that
    // would hide the window or shrink it below its minimum gives a window on the screen, and
    // that is what is stored at the end. Xvfb's screen is 1280 x 800 without panels.
    void startPlacesTheWindowOnTheScreen_data()
    {
        QTest::addColumn<QRect>("stored");
        QTest::addColumn<QRect>("placed");
        QTest::newRow("fits") << QRect(20, 30, 1100, 600) << QRect(20, 30, 1100, 600);
        // The window lands at x = 0 and y = 800 − 600 = 200 on the 1280 × 800 screen.
        QTest::newRow("wholly off screen") << QRect(-5000, 3000, 1100, 600) << QRect(0, 200, 1100, 600);
        QTest::newRow("negative size") << QRect(40, 50, -300, -200) << QRect(40, 50, 1000, 560);
        QTest::newRow("one pixel") << QRect(40, 50, 1, 1) << QRect(40, 50, 1000, 560);
    }
    void startPlacesTheWindowOnTheScreen()
    {
        QFETCH(QRect, stored);
        QFETCH(QRect, placed);
        QTemporaryDir dir;
        KarSettings settings(dir.filePath(QStringLiteral("ip.ini")));
        settings.setValue(QStringLiteral("net/ip"), QStringLiteral("127.0.0.77"));
        settings.setValue(QStringLiteral("main/language"), int(startup::English));
        settings.setValue(QStringLiteral("main/geometry"), stored);
        auto *app = qobject_cast<SingleApplication *>(QCoreApplication::instance());
        program::Objects objects;
        // prepare runs before start, matching the order used for the real start-up; data and
        // storage go into the temporary folder.
        program::prepare(objects);
        program::start(*app, settings, objects, dir.filePath(QStringLiteral("data")),
                       dir.filePath(QStringLiteral("storage")), program::shippedScene());
        QVERIFY(QTest::qWaitForWindowExposed(objects.view.get()));
        QCOMPARE(objects.view->geometry(), placed);
        // Storing after the start shows that the corrected placement, not the stored one, is what
        // gets written back.
        startup::storeWindowPlacement(*objects.view, settings);
        QCOMPARE(settings.value(QStringLiteral("main/geometry")).toRect(), placed);
        // Tears the started objects down while the settings and the folder still exist.
        objects.destroy();
    }

    void windowState_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("expected");
        QTest::newRow("absent") << QVariant() << 0;
        QTest::newRow("text") << QVariant("max") << 0;
        QTest::newRow("maximised") << QVariant(2) << 2;
        // 9 is 1 (minimised) with 8 (active) set, and the active flag is masked off, leaving 1.
        QTest::newRow("active flag dropped") << QVariant(9) << 1;
    }
    void windowState()
    {
        QFETCH(QVariant, stored);
        QFETCH(int, expected);
        QTemporaryDir dir;
        KarSettings settings(dir.filePath(QStringLiteral("ip.ini")));
        if (stored.isValid())
            settings.setValue(QStringLiteral("main/window_state"), stored);
        QCOMPARE(startup::storedWindowState(settings), expected);
    }

    // A maximised window keeps the normal rectangle stored before.
    void storePlacement()
    {
        QTemporaryDir dir;
        KarSettings settings(dir.filePath(QStringLiteral("ip.ini")));
        QWindow window;
        window.setGeometry(30, 40, 1000, 560);
        startup::storeWindowPlacement(window, settings);
        QCOMPARE(settings.value(QStringLiteral("main/window_state")).toInt(), 0);
        QCOMPARE(settings.value(QStringLiteral("main/geometry")).toRect(), QRect(30, 40, 1000, 560));
        window.setGeometry(50, 60, 1100, 600);
        // While maximised, the state is stored as 2 and the geometry key keeps the earlier normal
        // rectangle.
        window.setWindowStates(Qt::WindowMaximized);
        startup::storeWindowPlacement(window, settings);
        QCOMPARE(settings.value(QStringLiteral("main/window_state")).toInt(), 2);
        QCOMPARE(settings.value(QStringLiteral("main/geometry")).toRect(), QRect(30, 40, 1000, 560));
    }

    // The program's resources: the icon in its sizes, the Russian texts of this window, the scene.
    void resources()
    {
        // Each image in the icon must be square, with a nearly transparent corner and an opaque
        // centre, and the sizes must come in this order.
        QImageReader ico(QStringLiteral(":/app.ico"));
        QList<int> sizes;
        for (int i = 0; i < ico.imageCount(); ++i) {
            ico.jumpToImage(i);
            const QImage image = ico.read();
            QCOMPARE(image.width(), image.height());
            QVERIFY(image.hasAlphaChannel());
            QVERIFY(image.pixelColor(0, 0).alpha() < 32);
            QVERIFY(image.pixelColor(image.width() / 2, image.height() / 2).alpha() == 255);
            sizes.append(image.width());
        }
        QCOMPARE(sizes, (QList<int>{16, 24, 32, 48, 64, 128}));

        QTranslator russian;
        QVERIFY(russian.load(QStringLiteral(":/lang_ru")));
        QCOMPARE(russian.translate("KarCtrl", "Ready"), QStringLiteral("Готово"));
        QCOMPARE(russian.translate("QObject", "Failed to launch application"),
                 QStringLiteral("Не удалось запустить приложение"));
        QVERIFY(!russian.translate("SettingsDialog", "Application restart is required").isEmpty());
        QVERIFY(!russian.translate("Main", "Song counter:").isEmpty());
        QVERIFY(QFile::exists(QStringLiteral(":/qml/qimmanager/Main.qml")));
    }

    void failureBox_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("first");
        QTest::newRow("110") << 110 << "The was an error during application initialization and startup.";
        QTest::newRow("111") << 111 << "There was an unknown error during application and startup.";
    }
    void failureBox()
    {
        QFETCH(int, code);
        QFETCH(QString, first);
        qimapptest::ModalBoxes boxes;
        QList<QAbstractButton *> buttons;
        // This starts as a non-null marker, so the final null check proves that the callback ran
        // and read the box's real default button.
        QAbstractButton *defaultButton = reinterpret_cast<QAbstractButton *>(1);
        // The callback runs while the box is still open and modal, before ModalBoxes answers it,
        // so its buttons can be read.
        boxes.beforeAnswer = [&](const qimapptest::ModalBoxes::Seen &) {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            buttons = box->buttons();
            defaultButton = box->defaultButton();
        };
        startup::showStartupFailure(code);
        QCOMPARE(boxes.count(), 1);
        const auto &seen = boxes.seen().front();
        QCOMPARE(seen.title, QStringLiteral("Failed to launch application"));
        QCOMPARE(seen.icon, QMessageBox::Critical);
        QCOMPARE(seen.text, first + "\n\nPlease try again.\n\nShould the error persist, please contact technical support."
                                    "\n\nError code: " + QString::number(code) + ".");
        QCOMPARE(buttons.size(), 1);
        // The box has a single button and no default button.
        QVERIFY(!defaultButton);
    }
};

int main(int argc, char **argv)
{
    // The returned value is held until main returns, so the isolated home stays in place for every
    // test.
    const auto home = qimapptest::isolateHome();
    SingleApplication app(argc, argv, QStringLiteral("qimmanager window test"));
    registerMetaTypes();
    TestMainWindow test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_mainwindow.moc"
