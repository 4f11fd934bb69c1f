// The controller's settings, the machine's address, the two prompts, the error text format and
// the state names. The built-in address is replaced by the stand-in machine's in every test.
#include <QApplication>
#include <QSettings>
#include <QtTest>

#include <memory>

#include "apptest.h"
#include "karctrlrig.h"
#include "modalboxes.h"

using qimapptest::KarCtrlRig;
using qimapptest::ModalBoxes;

class KarCtrlSettingsTest : public QObject
{
    Q_OBJECT

private slots:
    // Keeps the application running when a prompt's dialog, the only window, closes; otherwise the
    // event loops that qWait and QTRY run could end early.
    void initTestCase() { qApp->setQuitOnLastWindowClosed(false); }

    // Each test gets a new rig whose machine must be running before the test body starts.
    void init()
    {
        m_rig = std::make_unique<KarCtrlRig>();
        QVERIFY(m_rig->startMachine());
    }

    // Destroys the rig, with its controller and machine, so that the next test's init starts from
    // nothing.
    void cleanup() { m_rig.reset(); }

    // Checks the starting values read through the getters and again through the property system,
    // before any loadSettings call.
    void newControllerBeforeSettings()
    {
        m_rig->makeController();
        KarCtrl &ctrl = *m_rig->ctrl;
        QCOMPARE(ctrl.state(), KarCtrl::offline);
        QCOMPARE(ctrl.playerState(), KarCtrl::Idle);
        QCOMPARE(ctrl.karIp(), QString());
        QCOMPARE(ctrl.songCounter(), 0);
        QCOMPARE(ctrl.lastSongDate(), QString());
        QCOMPARE(ctrl.property("state").toInt(), int(KarCtrl::offline));
        QCOMPARE(ctrl.property("totalReserveListDuration").toInt(), 0);
    }

    // setState emits stateChanged only on a real change. Setting offline on a new controller emits
    // nothing. Each step of the loop differs from the one before, so all eight emit. The final ok
    // repeats the last state the loop set, so the count stays at eight. The loop casts 0..7 to
    // State, so names must follow the enum's order.
    void stateNames()
    {
        m_rig->makeController();
        KarCtrl &ctrl = *m_rig->ctrl;
        const QStringList names = {"Discovering", "Connecting", "Connected", "Disconnected",
                                   "Error", "Database downloading", "Database indexing", "Ready"};
        QSignalSpy changed(&ctrl, &KarCtrl::stateChanged);
        ctrl.setState(KarCtrl::offline);
        QCOMPARE(changed.count(), 0);
        for (int s = 0; s < names.size(); ++s) {
            ctrl.setState(KarCtrl::State(s));
            QCOMPARE(ctrl.stateName(), names.at(s));
        }
        QCOMPARE(changed.count(), names.size());
        ctrl.setState(KarCtrl::ok);
        QCOMPARE(changed.count(), names.size());
        QCOMPARE(changed.last().at(0).value<KarCtrl::State>(), KarCtrl::ok);
    }

    // A nonzero code adds a blank line and "Error code: N." to the message, keeping the sign. For
    // example, 112 gives "...support.\n\nError code: 112." and 0 adds nothing.
    void errorMessages_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        const QString base = QStringLiteral("Boom\nShould the error persist, please contact technical support.");
        QTest::newRow("no code") << 0 << base;
        QTest::newRow("database") << 112 << base + QStringLiteral("\n\nError code: 112.");
        QTest::newRow("protocol") << -105 << base + QStringLiteral("\n\nError code: -105.");
    }

    void errorMessages()
    {
        QFETCH(int, code);
        QFETCH(QString, message);
        QCOMPARE(formatErrorMessage(QStringLiteral("Boom"), code), message);
    }

    // No settings file: the controller uses the built-in address (here the machine's), writes
    // it back and connects to it.
    void noSettingsFile()
    {
        QVERIFY(!QFile::exists(m_rig->settingsFile()));
        m_rig->makeController();
        QSignalSpy address(m_rig->ctrl.get(), &KarCtrl::karIpChanged);
        QSignalSpy volume(m_rig->ctrl.get(), &KarCtrl::volumeChanged);
        QSignalSpy capitalize(m_rig->ctrl.get(), &KarCtrl::capitalizeArtistsChanged);
        // loadSettings announces volume and capitalizeArtists while it runs; the address is
        // applied only later, through the event loop.
        QVERIFY(m_rig->ctrl->loadSettings());
        QCOMPARE(volume.count(), 1);
        QCOMPARE(capitalize.count(), 1);
        QCOMPARE(capitalize.at(0).at(0).toBool(), true);
        QCOMPARE(address.count(), 0); // 50 ms later
        // By the time the controller is ready, the delayed address change has been announced
        // exactly once.
        QVERIFY(m_rig->waitForState(KarCtrl::ok));
        QCOMPARE(address.count(), 1);
        QCOMPARE(m_rig->ctrl->karIp(), m_rig->machineAddress());
        // Flushes the controller's settings so that a second QSettings on the same INI file reads
        // what was written; INI keeps values as text, hence the string comparisons.
        m_rig->settings->sync();
        QSettings stored(m_rig->settingsFile(), QSettings::IniFormat);
        QCOMPARE(stored.value("net/ip").toString(), m_rig->machineAddress());
        QCOMPARE(stored.value("kar/volume").toString(), QStringLiteral("0"));
        QCOMPARE(stored.value("view/capitalizeArtists").toString(), QStringLiteral("true"));
    }

    // Anything but one host's dotted IPv4 address gives way to the built-in address, which is
    // then stored; a padded form of a good address is stored in its canonical form.
    void storedAddress_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::newRow("letters") << "abc";
        QTest::newRow("any address") << "0.0.0.0";
        QTest::newRow("broadcast") << "255.255.255.255";
        QTest::newRow("multicast low") << "224.0.0.1";
        QTest::newRow("multicast high") << "239.255.255.255";
        QTest::newRow("three parts") << "1.2.3";
        QTest::newRow("shorthand") << "127.1";
        QTest::newRow("leading space") << " 127.0.0.5";
        QTest::newRow("IPv6") << "::1";
        QTest::newRow("part too large") << "300.1.1.1";
        QTest::newRow("empty") << "";
        // A marker that the test replaces with the machine's own address, zero padded.
        QTest::newRow("machine, zero padded") << "PADDED";
    }

    void storedAddress()
    {
        QFETCH(QString, stored);
        if (stored == "PADDED")
            stored = m_rig->machineAddress().replace(QStringLiteral("127.0.0."), QStringLiteral("127.000.0.00"));
        {
            QSettings file(m_rig->settingsFile(), QSettings::IniFormat);
            file.setValue("net/ip", stored);
        }
        m_rig->makeController();
        QVERIFY(m_rig->ctrl->loadSettings());
        // QTRY because the address is applied after a delay, not inside loadSettings.
        QTRY_COMPARE(m_rig->ctrl->karIp(), m_rig->machineAddress());
        QCOMPARE(m_rig->settings->value("net/ip").toString(), m_rig->machineAddress());
        QVERIFY(m_rig->waitForState(KarCtrl::ok));
    }

    // With no settings file and a broadcast address built in, there is nothing to fall back on.
    void unusableBuiltInAddressFailsTheStart()
    {
        KarSettings settings(m_rig->settingsFile());
        KarCtrl ctrl(QStringLiteral("255.255.255.255"));
        ctrl.setSettings(&settings);
        QSignalSpy address(&ctrl, &KarCtrl::karIpChanged);
        QVERIFY(!ctrl.loadSettings());
        // Waits past the delay at which an address would be applied, to show that none arrives
        // late either.
        QTest::qWait(100);
        QCOMPARE(address.count(), 0);
        QCOMPARE(ctrl.state(), KarCtrl::offline);
    }

    // Compared as addresses: another spelling of the current one changes nothing; text that is
    // no usable address is ignored.
    void settingTheAddress()
    {
        QVERIFY(m_rig->startReady());
        QSignalSpy address(m_rig->ctrl.get(), &KarCtrl::karIpChanged);
        const int connections = m_rig->machine->connectionCount();
        const QString padded = m_rig->machineAddress().replace(QStringLiteral("127."), QStringLiteral("127.00"));
        for (const QString &ip : {padded, QStringLiteral("abc"), QStringLiteral("224.1.1.1"),
                                  QStringLiteral("0.0.0.0"), QStringLiteral("1.2.3.4.5")})
            m_rig->ctrl->setKarIp(ip);
        // Leaves time for any delayed address change or reconnection to show up in the counts
        // below.
        QTest::qWait(200);
        QCOMPARE(address.count(), 0);
        QCOMPARE(m_rig->ctrl->karIp(), m_rig->machineAddress());
        QCOMPARE(m_rig->ctrl->state(), KarCtrl::ok);
        // An equal connection count shows that no reconnection was made.
        QCOMPARE(m_rig->machine->connectionCount(), connections);
        QCOMPARE(m_rig->settings->value("net/ip").toString(), m_rig->machineAddress());
    }

    // Volume is clamped to 0..3 and text that is not a number loads as 0. For example, 7 gives 3
    // and -2 gives 0.
    void volumeIsAMelodyLevel_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("loaded");
        QTest::newRow("in range") << "2" << 2;
        QTest::newRow("too high") << "7" << 3;
        QTest::newRow("negative") << "-2" << 0;
        QTest::newRow("not a number") << "loud" << 0;
    }

    void volumeIsAMelodyLevel()
    {
        QFETCH(QString, stored);
        QFETCH(int, loaded);
        {
            QSettings file(m_rig->settingsFile(), QSettings::IniFormat);
            file.setValue("kar/volume", stored);
        }
        m_rig->makeController();
        QSignalSpy volume(m_rig->ctrl.get(), &KarCtrl::volumeChanged);
        QVERIFY(m_rig->ctrl->loadSettings());
        QCOMPARE(m_rig->ctrl->volume(), loaded);
        // The first volumeChanged from loadSettings already carries the clamped value.
        QCOMPARE(volume.at(0).at(0).toInt(), loaded);
        // The clamped value replaces the one stored in the file.
        QCOMPARE(m_rig->settings->value("kar/volume").toInt(), loaded);
    }

    // Setters neither skip equal values nor stay silent. Two setVolume(2) calls give two signals,
    // 9 is clamped to 3 in the third, and -1 to 0 in the fourth; two setCapitalizeArtists(false)
    // calls give two signals.
    void settersWriteAndAnnounceEveryTime()
    {
        m_rig->makeController();
        QSignalSpy volume(m_rig->ctrl.get(), &KarCtrl::volumeChanged);
        QSignalSpy capitalize(m_rig->ctrl.get(), &KarCtrl::capitalizeArtistsChanged);
        m_rig->ctrl->setVolume(2);
        m_rig->ctrl->setVolume(2);
        m_rig->ctrl->setVolume(9);
        m_rig->ctrl->setVolume(-1);
        m_rig->ctrl->setCapitalizeArtists(false);
        m_rig->ctrl->setCapitalizeArtists(false);
        QCOMPARE(volume.count(), 4);
        QCOMPARE(volume.at(2).at(0).toInt(), 3);
        QCOMPARE(m_rig->ctrl->volume(), 0);
        QCOMPARE(m_rig->settings->value("kar/volume").toInt(), 0);
        QCOMPARE(capitalize.count(), 2);
        QCOMPARE(m_rig->settings->value("view/capitalizeArtists"), QVariant(false));
    }

    // Only DialogOk counts as accepted; Cancel, Escape and closing the window all give false.
    void askForUserName_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("OK") << int(ModalBoxes::Answer::DialogOk) << true;
        QTest::newRow("Cancel") << int(ModalBoxes::Answer::DialogCancel) << false;
        QTest::newRow("Escape") << int(ModalBoxes::Answer::Escape) << false;
        QTest::newRow("close") << int(ModalBoxes::Answer::Close) << false;
    }

    // The typed text comes back whichever way the dialog was left.
    void askForUserName()
    {
        QFETCH(int, answer);
        QFETCH(bool, accepted);
        m_rig->makeController();
        ModalBoxes boxes;
        // The boxes helper types the text into the dialog, then leaves it the given way.
        boxes.typeText(QStringLiteral("Вася"));
        boxes.answerWith(ModalBoxes::Answer(answer));
        const QVariantMap result = m_rig->ctrl->askForUserName(QStringLiteral("Who sings?"));
        // Exactly one dialog is shown per prompt.
        QCOMPARE(boxes.count(), 1);
        QCOMPARE(result, (QVariantMap{{"accepted", accepted}, {"text", QStringLiteral("Вася")}}));
    }

    // Only Yes confirms; Escape and closing the window act like No.
    void confirm_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("confirmed");
        QTest::newRow("Yes") << int(ModalBoxes::Answer::Yes) << true;
        QTest::newRow("No") << int(ModalBoxes::Answer::No) << false;
        QTest::newRow("Escape") << int(ModalBoxes::Answer::Escape) << false;
        QTest::newRow("close") << int(ModalBoxes::Answer::Close) << false;
    }

    void confirm()
    {
        QFETCH(int, answer);
        QFETCH(bool, confirmed);
        m_rig->makeController();
        ModalBoxes boxes;
        boxes.answerWith(ModalBoxes::Answer(answer));
        QCOMPARE(m_rig->ctrl->confirm(QStringLiteral("Delete the singer?")), confirmed);
        QCOMPARE(boxes.count(), 1);
        // The box carries the application title, the question unchanged and no icon.
        QCOMPARE(boxes.seen().front().title, QStringLiteral("QIM Manager"));
        QCOMPARE(boxes.seen().front().text, QStringLiteral("Delete the singer?"));
        QCOMPARE(boxes.seen().front().icon, QMessageBox::NoIcon);
    }

    // A singer's name is data: both prompts show it as typed, never as markup.
    void promptsShowPlainText_data()
    {
        QTest::addColumn<bool>("confirmation");
        QTest::newRow("remove-singer confirmation") << true;
        QTest::newRow("user-name prompt") << false;
    }

    void promptsShowPlainText()
    {
        QFETCH(bool, confirmation);
        // Tags, an image, an ampersand and Cyrillic text would all be altered or hidden if
        // rendered as rich text.
        const QString question = QStringLiteral(
            "Remove <h1>Big</h1><font color=\"red\">Вася</font><img src=\"singer.png\"> & <b>Co</b>?");
        m_rig->makeController();
        ModalBoxes boxes;
        // Each prompt is answered with its negative choice only to close it; the result is not
        // checked.
        boxes.answerWith(confirmation ? ModalBoxes::Answer::No : ModalBoxes::Answer::DialogCancel);
        if (confirmation)
            m_rig->ctrl->confirm(question);
        else
            m_rig->ctrl->askForUserName(question);
        QCOMPARE(boxes.count(), 1);
        QCOMPARE(boxes.seen().front().text, question);
        QCOMPARE(boxes.seen().front().textFormat, Qt::PlainText);
    }

private:
    // Owned rig, rebuilt by init and dropped by cleanup for every test.
    std::unique_ptr<KarCtrlRig> m_rig;
};

// A QApplication rather than a core application, because the prompts open widget message boxes.
QIM_APP_TEST_MAIN(QApplication, KarCtrlSettingsTest)

#include "test_karctrl_settings.moc"
