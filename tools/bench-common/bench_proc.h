// A number from a /proc status file (VmRSS:, voluntary_ctxt_switches: ...), for the benchmarks'
// memory and wake-up figures.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace benchproc {

// The first number after `key` on its line; -1 when the file or the line is missing.
inline long statusField(const QString &path, const QByteArray &key)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    // A /proc file has no size: read it whole rather than asking for its end.
    for (const QByteArray &line : file.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLong();
    return -1;
}

} // namespace benchproc
