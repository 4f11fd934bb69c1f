// The settings dialog: the address validator and its decimal reading, which writes emit what,
// the theme fallback and the restart notice.
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "apptest.h"
#include "karsettings.h"
#include "settingsdialog.h"

class TestSettingsDialog : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // The counter gives each call a fresh file (ip1.ini, ip2.ini, …), so no test sees another
    // test's values. A null theme leaves the key absent, while an empty string would be stored.
    std::unique_ptr<KarSettings> settingsWith(const QString &theme)
    {
        static int n = 0;
        auto settings = std::make_unique<KarSettings>(m_dir.filePath(QStringLiteral("ip%1.ini").arg(++n)));
        if (!theme.isNull())
            settings->setValue(QStringLiteral("main/theme"), theme);
        return settings;
    }

    // Returns the first line edit the dialog owns, which these tests take to be the address field.
    static QLineEdit *addressEdit(SettingsDialog &d) { return d.findChild<QLineEdit *>(); }
    // The label is found by its untranslated text; nullptr means no such label exists.
    static QLabel *restartNotice(SettingsDialog &d)
    {
        for (QLabel *label : d.findChildren<QLabel *>()) {
            if (label->text() == QLatin1String("Application restart is required"))
                return label;
        }
        return nullptr;
    }

    // Sets the text as the validator would let it stand and finishes the edit.
    static void finishAddress(SettingsDialog &d, const QString &text)
    {
        QLineEdit *edit = addressEdit(d);
        edit->setText(text);
        // Emitting editingFinished directly bypasses the validator, so text it would refuse still
        // reaches the dialog's handler.
        emit edit->editingFinished();
    }

private slots:
    // A label with a mnemonic has a buddy, else it shows its ampersand as text.
    void labelsWithMnemonicsHaveBuddies()
    {
        auto settings = settingsWith(QString());
        SettingsDialog dialog(settings.get());
        int mnemonics = 0;
        for (QLabel *label : dialog.findChildren<QLabel *>()) {
            if (!label->text().contains(QLatin1Char('&')))
                continue;
            ++mnemonics;
            QVERIFY2(label->buddy(), qPrintable(label->text()));
        }
        // Exactly four labels have mnemonics, so adding or removing one changes this count.
        QCOMPARE(mnemonics, 4);
    }

    void addressFinished_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("acceptable");
        QTest::addColumn<QString>("emitted"); // null: nothing emitted
        QTest::newRow("plain") << "127.0.0.7" << true << "127.0.0.7";
        QTest::newRow("bounds") << "255.255.255.0" << true << "255.255.255.0";
        // Leading zeros are read as decimal: 010 becomes 10, not the octal value 8.
        QTest::newRow("leading zeros are decimal") << "010.001.000.007" << true << "10.1.0.7";
        QTest::newRow("part above 255") << "127.0.0.256" << false << QString();
        QTest::newRow("three parts") << "127.0.1" << false << QString();
        QTest::newRow("five parts") << "127.0.0.1.1" << false << QString();
        // A part with four digits is refused, even though its value is 127.
        QTest::newRow("four digits") << "0127.0.0.1" << false << QString();
        QTest::newRow("empty") << "" << false << QString();
        QTest::newRow("letters") << "a.b.c.d" << false << QString();
    }
    void addressFinished()
    {
        QFETCH(QString, text);
        QFETCH(bool, acceptable);
        QFETCH(QString, emitted);
        auto settings = settingsWith(QString());
        SettingsDialog dialog(settings.get());
        QString probe = text;
        int pos = 0;
        // The validator's verdict is checked on a copy of the text, separately from the finishing
        // handler, and the two must agree.
        QCOMPARE(addressEdit(dialog)->validator()->validate(probe, pos) == QValidator::Acceptable, acceptable);
        QSignalSpy spy(&dialog, &SettingsDialog::ipAddressChanged);
        finishAddress(dialog, text);
        if (emitted.isNull()) {
            QCOMPARE(spy.count(), 0);
        } else {
            QCOMPARE(spy.count(), 1);
            QCOMPARE(spy.at(0).at(0).toString(), emitted);
        }
    }

    // Typed by the operator and finished with Return (which also presses the dialog's OK
    // button, so the edit finishes a second time as the dialog hides): every announcement
    // carries the decimal reading.
    void addressTyped()
    {
        auto settings = settingsWith(QString());
        SettingsDialog dialog(settings.get());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QSignalSpy spy(&dialog, &SettingsDialog::ipAddressChanged);
        QTest::keyClicks(addressEdit(dialog), QStringLiteral("127.000.010.0099"));
        // The validator refuses a fourth digit in the last part, so the final '9' never lands and
        // the part stays "009".
        QCOMPARE(addressEdit(dialog)->text(), QStringLiteral("127.000.010.009"));
        QTest::keyClick(addressEdit(dialog), Qt::Key_Return);
        // The Return press finishes the edit once for the field and may finish it again when OK
        // hides the dialog, so only a lower bound is fixed.
        QVERIFY(spy.count() >= 1);
        for (const QList<QVariant> &args : spy)
            QCOMPARE(args.at(0).toString(), QStringLiteral("127.0.10.9"));
    }

    void normalizedAddress_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // Anything that is not four dot-separated parts of up to three digits gives an empty
        // result: the four-digit "0127", a leading space and the two-part form alike.
        QTest::newRow("octal-looking") << "0127.0.0.01" << "";
        // "078" reads as 78, which an octal reading would reject.
        QTest::newRow("three digits with zero") << "012.034.056.078" << "12.34.56.78";
        QTest::newRow("spaces") << " 127.0.0.1" << "";
        QTest::newRow("shorthand") << "127.1" << "";
    }
    void normalizedAddress()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(SettingsDialog::normalizedAddress(text), expected);
    }

    // Writes from the window feed values back; only the two combos announce a change.
    void propertyWritesAndSignals()
    {
        auto settings = settingsWith(QString());
        SettingsDialog dialog(settings.get());
        QSignalSpy ip(&dialog, &SettingsDialog::ipAddressChanged);
        QSignalSpy capitalize(&dialog, &SettingsDialog::capitalizeArtistNamesChanged);
        QSignalSpy melody(&dialog, &SettingsDialog::melodyVolumeChanged);
        QSignalSpy language(&dialog, &SettingsDialog::languageChanged);
        QSignalSpy theme(&dialog, &SettingsDialog::themeChanged);

        // setProperty goes through the property's write, the same path the scene's writes use.
        dialog.setProperty("ipAddress", QStringLiteral("127.0.0.9"));
        dialog.setProperty("capitalizeArtistNames", true);
        dialog.setProperty("language", 31);
        QCOMPARE(dialog.ipAddress(), QStringLiteral("127.0.0.9"));
        QVERIFY(dialog.capitalizeArtistNames());
        QCOMPARE(dialog.language(), 31);
        // An unknown language code leaves the previous choice unchanged.
        dialog.setLanguage(7);
        QCOMPARE(dialog.language(), 31);

        QCOMPARE(dialog.melodyVolume(), 0);
        dialog.setProperty("melodyVolume", 2);
        // A second write of the same value emits nothing, hence exactly one signal.
        dialog.setProperty("melodyVolume", 2);
        QCOMPARE(melody.count(), 1);
        QCOMPARE(melody.at(0).at(0).toInt(), 2);
        // A level the machine does not know leaves the choice as it was.
        dialog.setMelodyVolume(4);
        dialog.setMelodyVolume(-1);
        QCOMPARE(dialog.melodyVolume(), 2);
        QCOMPARE(melody.count(), 1);

        // None of these writes emitted anything, and the restart notice stays hidden after them.
        QCOMPARE(ip.count() + capitalize.count() + language.count() + theme.count(), 0);
        QVERIFY(!restartNotice(dialog)->isVisibleTo(&dialog));
    }

    void themeSelection_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("expected");
        // A missing or unknown theme falls back to white, and the match is case-sensitive, so
        // "Black" falls back too.
        QTest::newRow("absent") << QString() << "white";
        QTest::newRow("black") << "black" << "black";
        QTest::newRow("unknown") << "green" << "white";
        QTest::newRow("case differs") << "Black" << "white";
    }
    void themeSelection()
    {
        QFETCH(QString, stored);
        QFETCH(QString, expected);
        auto settings = settingsWith(stored);
        SettingsDialog dialog(settings.get());
        QCOMPARE(dialog.theme(), expected);
    }

    void themeWrites()
    {
        auto settings = settingsWith(QStringLiteral("white"));
        SettingsDialog dialog(settings.get());
        QSignalSpy theme(&dialog, &SettingsDialog::themeChanged);
        // An unknown theme written as a property is ignored, with no signal and no notice.
        dialog.setProperty("theme", QStringLiteral("nonsense"));
        QCOMPARE(theme.count(), 0);
        QVERIFY(!restartNotice(dialog)->isVisibleTo(&dialog));
        dialog.setProperty("theme", QStringLiteral("black"));
        QCOMPARE(theme.count(), 1);
        QCOMPARE(theme.at(0).at(0).toString(), QStringLiteral("black"));
        QVERIFY(restartNotice(dialog)->isVisibleTo(&dialog));
        // The same unknown value given to setTheme behaves differently: it falls back to white and
        // emits.
        dialog.setTheme(QStringLiteral("nonsense"));
        QCOMPARE(theme.count(), 2);
        QCOMPARE(theme.at(1).at(0).toString(), QStringLiteral("white"));
    }

    // A click on the checked button announces the language again, with the notice first.
    void languageClicks()
    {
        auto settings = settingsWith(QString());
        SettingsDialog dialog(settings.get());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QLabel *notice = restartNotice(dialog);
        QList<bool> noticeAtSignal;
        // Records the notice's visibility at the moment of each signal, to show that the notice is
        // already shown when the language is announced.
        connect(&dialog, &SettingsDialog::languageChanged, this,
                [&] { noticeAtSignal.append(notice->isVisible()); });
        QSignalSpy language(&dialog, &SettingsDialog::languageChanged);
        QRadioButton *english = nullptr;
        for (QRadioButton *b : dialog.findChildren<QRadioButton *>()) {
            if (b->text() == QLatin1String("&English"))
                english = b;
        }
        QVERIFY(english);
        QTest::mouseClick(english, Qt::LeftButton);
        // Clicking the already checked button still emits, so both signals carry 31.
        QTest::mouseClick(english, Qt::LeftButton);
        QCOMPARE(language.count(), 2);
        QCOMPARE(language.at(0).at(0).toInt(), 31);
        QCOMPARE(language.at(1).at(0).toInt(), 31);
        QCOMPARE(noticeAtSignal, (QList<bool>{true, true}));
    }

    void checkBoxClick()
    {
        auto settings = settingsWith(QString());
        SettingsDialog dialog(settings.get());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QSignalSpy capitalize(&dialog, &SettingsDialog::capitalizeArtistNamesChanged);
        QTest::mouseClick(dialog.findChild<QCheckBox *>(), Qt::LeftButton);
        QCOMPARE(capitalize.count(), 1);
        QCOMPARE(capitalize.at(0).at(0).toBool(), true);
    }

    // Closing only hides: the same values are there when it opens again; its size is fixed.
    void closeKeepsValuesAndSizeIsFixed()
    {
        auto settings = settingsWith(QString());
        SettingsDialog dialog(settings.get());
        dialog.setIpAddress(QStringLiteral("127.0.0.4"));
        // Level 3 is accepted, unlike the 4 and -1 that propertyWritesAndSignals shows being
        // refused.
        dialog.setMelodyVolume(3);
        dialog.open();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        const QSize size = dialog.size();
        QCOMPARE(dialog.minimumSize(), size);
        QCOMPARE(dialog.maximumSize(), size);
        // The first push button found closes the dialog; afterwards it is only hidden and keeps
        // its values for the next open.
        QTest::mouseClick(dialog.findChild<QPushButton *>(), Qt::LeftButton);
        QVERIFY(!dialog.isVisible());
        dialog.open();
        QCOMPARE(dialog.ipAddress(), QStringLiteral("127.0.0.4"));
        QCOMPARE(dialog.melodyVolume(), 3);
        QVERIFY(!dialog.testAttribute(Qt::WA_DeleteOnClose));
    }
};

QIM_APP_TEST_MAIN(QApplication, TestSettingsDialog)
#include "test_settingsdialog.moc"
