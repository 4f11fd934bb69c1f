// A translator that answers every text with its context, so tests see which context a text is
// translated in: "[Context] source".
#pragma once

#include <QCoreApplication>
#include <QTranslator>

namespace qimtest {

class ContextTranslator : public QTranslator {
public:
    ContextTranslator() { QCoreApplication::installTranslator(this); }
    ~ContextTranslator() override { QCoreApplication::removeTranslator(this); }

    bool isEmpty() const override { return false; }
    QString translate(const char *context, const char *source, const char * = nullptr,
                      int = -1) const override
    {
        return QStringLiteral("[%1] %2").arg(QLatin1String(context), QString::fromUtf8(source));
    }
};

} // namespace qimtest
