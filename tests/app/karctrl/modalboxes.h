// Records and answers the modal boxes and dialogs a test provokes: it polls the application's
// active modal widget, notes its title, text and icon once, and after an optional hold presses
// the answer the test chose. Tests that open boxes call setQuitOnLastWindowClosed(false), or the
// first closed box would end the event loop of the next.
//
// A box runs a nested event loop: a test waiting for it gets control back only once it is
// closed. What a test does while a box is open goes into the onOpen and beforeAnswer hooks,
// which run inside that loop.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <chrono>
#include <deque>
#include <functional>
#include <vector>

namespace qimapptest {

class ModalBoxes : public QObject
{
public:
    enum class Answer {
        Ok,          // the message box's OK button
        Yes,
        No,
        DialogOk,    // the dialog's "&OK" button
        DialogCancel,
        Escape,
        Close,       // the window's close button
    };

    struct Seen {
        QString className;
        QString title;
        QString text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        // The box's text, or a dialog's first label, and how it is shown.
        Qt::TextFormat textFormat = Qt::AutoText;
        qint64 openedMs = -1;  // since the recorder was made
        qint64 closedMs = -1;  // when the answer was given
        std::chrono::steady_clock::time_point closedAt;
    };

    ModalBoxes()
    {
        m_clock.start();
        connect(&m_poll, &QTimer::timeout, this, [this] { poll(); });
        m_poll.start(10);
    }

    // Answers given in order, one per box; when they run out, OK (or the dialog's OK).
    void answerWith(Answer answer) { m_answers.push_back(answer); }
    // The next dialog's line edit gets this text before the answer.
    void typeText(const QString &text) { m_typed = text; }
    // Boxes stay open this long before they are answered.
    void holdFor(int ms) { m_holdMs = ms; }

    // Called once when a box is first seen, and just before it is answered.
    std::function<void(const Seen &)> onOpen;
    std::function<void(const Seen &)> beforeAnswer;

    const std::vector<Seen> &seen() const { return m_seen; }
    int count() const { return static_cast<int>(m_seen.size()); }
    bool isOpen() const { return m_current && m_current->isVisible(); }
    qint64 now() const { return m_clock.elapsed(); }

    bool waitForCount(int n, int timeoutMs = 10000)
    {
        return QTest::qWaitFor([&] { return count() >= n; }, timeoutMs);
    }
    bool waitUntilClosed(int timeoutMs = 10000)
    {
        return QTest::qWaitFor([&] { return !isOpen(); }, timeoutMs);
    }

private:
    void poll()
    {
        QWidget *widget = QApplication::activeModalWidget();
        if (!widget)
            return;
        if (widget != m_current) {
            m_current = widget;
            m_seen.push_back(describe(widget));
            if (onOpen)
                onOpen(m_seen.back());
        }
        if (now() - m_seen.back().openedMs < m_holdMs)
            return;
        if (beforeAnswer)
            beforeAnswer(m_seen.back());
        m_seen.back().closedMs = now();
        m_seen.back().closedAt = std::chrono::steady_clock::now();
        answer(widget, nextAnswer(widget));
    }

    Seen describe(QWidget *widget) const
    {
        Seen seen;
        seen.className = QString::fromLatin1(widget->metaObject()->className());
        seen.title = widget->windowTitle();
        seen.openedMs = now();
        if (auto *box = qobject_cast<QMessageBox *>(widget)) {
            seen.text = box->text();
            seen.icon = box->icon();
            seen.textFormat = box->textFormat();
        } else if (auto *label = widget->findChild<QLabel *>()) {
            seen.text = label->text();
            seen.textFormat = label->textFormat();
        }
        return seen;
    }

    Answer nextAnswer(QWidget *widget)
    {
        if (!m_answers.empty()) {
            const Answer answer = m_answers.front();
            m_answers.pop_front();
            return answer;
        }
        return qobject_cast<QMessageBox *>(widget) ? Answer::Ok : Answer::DialogOk;
    }

    static void clickTitled(QWidget *widget, const QString &caption)
    {
        for (QPushButton *button : widget->findChildren<QPushButton *>()) {
            if (button->text() == caption) {
                button->click();
                return;
            }
        }
        QFAIL(qPrintable(QStringLiteral("no button ") + caption));
    }

    void answer(QWidget *widget, Answer answer)
    {
        if (!m_typed.isNull()) {
            // Key clicks know only Latin-1; the Cyrillic names of the tests go in as an input
            // method would put them.
            if (auto *edit = widget->findChild<QLineEdit *>())
                edit->insert(m_typed);
            m_typed = QString();
        }
        auto *box = qobject_cast<QMessageBox *>(widget);
        switch (answer) {
        case Answer::Ok: box->button(QMessageBox::Ok)->click(); break;
        case Answer::Yes: box->button(QMessageBox::Yes)->click(); break;
        case Answer::No: box->button(QMessageBox::No)->click(); break;
        case Answer::DialogOk: clickTitled(widget, QStringLiteral("&OK")); break;
        case Answer::DialogCancel: clickTitled(widget, QStringLiteral("&Cancel")); break;
        case Answer::Escape: QTest::keyClick(widget, Qt::Key_Escape); break;
        case Answer::Close: widget->close(); break;
        }
    }

    QTimer m_poll;
    QElapsedTimer m_clock;
    QPointer<QWidget> m_current;
    std::vector<Seen> m_seen;
    std::deque<Answer> m_answers;
    QString m_typed;
    int m_holdMs = 0;
};

} // namespace qimapptest
