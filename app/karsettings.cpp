/*
 * Wraps one QSettings store in INI format so QML can read and write it through invokable methods.
 * value() turns a stored text of exactly "true" or "false" into a bool, and setValue passes values
 * straight through. sync() flushes pending writes and reports a lost write; the destructor runs it
 * as well.
 */
#include "karsettings.h"

#include <QDebug>

KarSettings::KarSettings(const QString &fileName)
    : m_settings(fileName, QSettings::IniFormat)
{
}

KarSettings::~KarSettings()
{
    sync();
}

QVariant KarSettings::value(const QString &name, const QVariant &defaultValue) const
{
    const QVariant v = m_settings.value(name, defaultValue);
    // Only string values are checked, and the match is exact: "True" or "1" comes back as text,
    // and a default that is already a bool is returned unchanged.
    if (v.type() == QVariant::String) {
        const QString text = v.toString();
        if (text == QLatin1String("true"))
            return QVariant(true);
        if (text == QLatin1String("false"))
            return QVariant(false);
    }
    return v;
}

QVariant KarSettings::value(const QString &name) const
{
    return value(name, QVariant());
}

void KarSettings::setValue(const QString &name, const QVariant &value)
{
    m_settings.setValue(name, value);
}

QString KarSettings::fileName() const
{
    return m_settings.fileName();
}

bool KarSettings::sync()
{
    m_settings.sync();
    // A format error is about reading a damaged file; only an access error means a lost write.
    if (m_settings.status() != QSettings::AccessError)
        return true;
    qWarning().noquote() << QStringLiteral("Failed to write settings to ") + m_settings.fileName();
    return false;
}
