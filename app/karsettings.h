#ifndef KARSETTINGS_H
#define KARSETTINGS_H

#include <QObject>
#include <QSettings>
#include <QString>
#include <QVariant>

// The application's one settings store, an INI file shared by the core and the QML.
class KarSettings : public QObject
{
    Q_OBJECT
public:
    // A missing file is not an error: it is created by the first write.
    explicit KarSettings(const QString &fileName);
    // Writes what is pending; a failed write is logged.
    ~KarSettings() override;

    // A stored text of exactly "true" or "false" comes back as a bool (the INI format keeps
    // every value as text); anything else comes back as stored.
    Q_INVOKABLE QVariant value(const QString &name, const QVariant &defaultValue) const;
    Q_INVOKABLE QVariant value(const QString &name) const;
    Q_INVOKABLE void setValue(const QString &name, const QVariant &value);

    QString fileName() const;
    // Writes pending changes now; false, with a warning, when the file could not be written.
    bool sync();

private:
    QSettings m_settings;
};

#endif
