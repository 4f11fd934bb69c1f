#ifndef SETTINGSDIALOG_H
#define SETTINGSDIALOG_H

#include <QDialog>
#include <QString>

class KarSettings;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

// The settings window: machine address, artist capitalisation, melody volume, language and
// theme. It acts on nothing itself; the window forwards its signals and feeds values back.
class SettingsDialog : public QDialog
{
    Q_OBJECT
    Q_PROPERTY(QString ipAddress READ ipAddress WRITE setIpAddress NOTIFY ipAddressChanged)
    Q_PROPERTY(bool capitalizeArtistNames READ capitalizeArtistNames WRITE setCapitalizeArtistNames
                   NOTIFY capitalizeArtistNamesChanged)
    Q_PROPERTY(int melodyVolume READ melodyVolume WRITE setMelodyVolume NOTIFY melodyVolumeChanged)
    Q_PROPERTY(int language READ language WRITE setLanguage NOTIFY languageChanged)
    Q_PROPERTY(QString theme READ theme WRITE setTheme NOTIFY themeChanged)

public:
    explicit SettingsDialog(KarSettings *settings);

    QString ipAddress() const;
    void setIpAddress(const QString &value);
    bool capitalizeArtistNames() const;
    void setCapitalizeArtistNames(bool value);
    int melodyVolume() const;
    void setMelodyVolume(int value);
    int language() const;
    void setLanguage(int value);
    QString theme() const;
    void setTheme(const QString &value);

    // The address with each part read as a decimal number ("010.001.000.007" is 10.1.0.7);
    // empty when the text is not four parts of 0-255.
    static QString normalizedAddress(const QString &text);

signals:
    void ipAddressChanged(QString value);
    void capitalizeArtistNamesChanged(bool value);
    void melodyVolumeChanged(int value);
    void languageChanged(int value);
    void themeChanged(QString value);

private:
    void buildLayout();
    void connectSignals();
    void onAddressEdited();
    void showRestartNotice();
    int themeIndex(const QString &name) const;

    KarSettings *m_settings;
    QLineEdit *m_ipEdit = nullptr;
    QCheckBox *m_capitalizeBox = nullptr;
    QComboBox *m_melodyBox = nullptr;
    QButtonGroup *m_languageGroup = nullptr;
    QComboBox *m_themeBox = nullptr;
    QLabel *m_restartNotice = nullptr;
};

#endif
