// KarCtrl: player commands, the machine's player state, and the reservation list.
#include "karctrl.h"

#include <QDebug>

#include <algorithm>

#include "reservelistmodel.h"
#include "songmodelitem.h"

// --- player ------------------------------------------------------------------------------

// Looked up each time: a record kept across a database reopen would point into freed memory.
const qim_song_t *KarCtrl::currentSong()
{
    return m_mediaDb->getSong(m_currentNum);
}

// Sends play and then records the number and options as current whatever sent() reports, so rewind
// and the step methods start from them until the machine's next player report overwrites them.
void KarCtrl::play(int num, int key, int tempo, int melody, int lineCount)
{
    // The device line code, not the count, is stored in m_currentLines, so rewind can resend it
    // unchanged.
    const int lines = SongModelItem::lineCountToCode(lineCount);
    sent("play", m_deviceControl->play(num, key, tempo, melody, lines));
    m_currentNum = num;
    m_currentKey = key;
    m_currentTempo = tempo;
    m_currentMelody = melody;
    m_currentLines = lines;
}

// The key, tempo and melody come from a SongModelItem built from the database record and songopts.
// play and reserv are given the raw lineCount and convert it themselves.
void KarCtrl::playOrReserv(int num, uint songopts, int lineCount)
{
    const SongModelItem item(m_mediaDb->getSong(num), songopts,
                             SongModelItem::lineCountToCode(lineCount));
    // play() does not change m_playerState, so until the machine reports the new song, a second
    // call also plays instead of reserving.
    if (m_playerState == Idle)
        play(num, item.key(), item.tempo(), item.melody(), lineCount);
    else
        reserv(num, item.key(), item.tempo(), item.melody(), lineCount, true);
}

void KarCtrl::playLast()
{
    sent("playLast", m_deviceControl->playLast());
}

void KarCtrl::next()
{
    sent("next", m_deviceControl->next());
}

void KarCtrl::pause()
{
    sent("pause", m_deviceControl->pause());
}

void KarCtrl::stop()
{
    sent("stop", m_deviceControl->stop());
}

// Restarts the current song by sending play again with the stored values; Paused or Idle does
// nothing.
void KarCtrl::rewind()
{
    if (m_playerState != Playing)
        return;
    sent("play", m_deviceControl->play(m_currentNum, m_currentKey, m_currentTempo, m_currentMelody,
                                       m_currentLines));
}

// Adjusting needs the link in state ok and a song that is playing or paused.
bool KarCtrl::canAdjustPlayingSong() const
{
    return m_state == ok && (m_playerState == Playing || m_playerState == Paused);
}

// The machine's next report brings the new value; until then every step starts from the
// value it reported last.
void KarCtrl::stepPlayingSong(void (SongModelItem::*step)(), int (QimDeviceControl::*send)(int),
                              int (SongModelItem::*value)() const)
{
    if (!canAdjustPlayingSong())
        return;
    // The item starts from the last reported key, tempo and melody, with line code 0. The step
    // changes one option by the item's own rules, and the getter reads it back for the send.
    // m_current* stay as they are, so two presses before a report both send the value one step
    // from the reported one.
    SongModelItem item(currentSong(), m_currentKey, m_currentTempo, m_currentMelody, 0);
    (item.*step)();
    sent("player-modify", (m_deviceControl.get()->*send)((item.*value)()));
}

// Each of the six adjusters pairs a step, the device setter and the getter for the same option.
void KarCtrl::toneUp()
{
    stepPlayingSong(&SongModelItem::toneUp, &QimDeviceControl::setKey, &SongModelItem::key);
}

void KarCtrl::toneDown()
{
    stepPlayingSong(&SongModelItem::toneDown, &QimDeviceControl::setKey, &SongModelItem::key);
}

void KarCtrl::tempUp()
{
    stepPlayingSong(&SongModelItem::tempoUp, &QimDeviceControl::setTempo, &SongModelItem::tempo);
}

void KarCtrl::tempDown()
{
    stepPlayingSong(&SongModelItem::tempoDown, &QimDeviceControl::setTempo, &SongModelItem::tempo);
}

void KarCtrl::melodyUp()
{
    stepPlayingSong(&SongModelItem::melodyUp, &QimDeviceControl::setMelody, &SongModelItem::melody);
}

void KarCtrl::melodyDown()
{
    stepPlayingSong(&SongModelItem::melodyDown, &QimDeviceControl::setMelody, &SongModelItem::melody);
}

// Nothing plays, or nothing is known to: the player shows idle, and the machine's texts of the
// song that played are dropped.
void KarCtrl::leavePlayer()
{
    if (m_playerState != Idle) {
        m_playerState = Idle;
        emit playerStateChanged(Idle);
    }
    // With the texts dropped, a later report for a song missing from the database asks the machine
    // for its texts again.
    m_playerSongTexts.reset();
}

void KarCtrl::onPlayerStateChanged(bool running, int position, int duration, int num, int key,
                                   int tempo, int melody)
{
    // A number below 1 means no song. When the song was shown as Playing, the counter is requested
    // before the player goes idle.
    if (num < 1) {
        if (m_playerState == Playing)
            sent("requestCounter", m_deviceControl->requestCounter());
        leavePlayer();
        return;
    }

    const qim_song_t *song = m_mediaDb->getSong(num);
    QString title;
    QString artist;
    // Texts come from the database, else from the texts the machine sent for this same number,
    // else they are requested. In the last case this report is emitted with an empty title and
    // artist.
    if (m_mediaDb->hasSong(num)) {
        title = QString::fromUtf8(song->title);
        artist = QString::fromUtf8(song->artist);
    } else if (m_playerSongTexts && m_playerSongTexts->num == num) {
        title = m_playerSongTexts->title;
        artist = m_playerSongTexts->artist;
    } else {
        sent("requestPlayerStateLong", m_deviceControl->requestPlayerStateLong());
    }

    // The option texts are built from the reported values; the line code plays no part in them, so
    // 0 is passed.
    SongModelItem item(song, key, tempo, melody, 0);
    const QVariantMap options{{QStringLiteral("melodyText"), item.melodyText()},
                              {QStringLiteral("toneText"), item.toneText()},
                              {QStringLiteral("tempoText"), item.tempoText()}};
    emit playerSongChanged(num, artist, title);
    emit playerPositionChanged(position, duration);
    emit playerOptionChanged(options);

    // A report carries no line count, so the stored code is kept only while the same song
    // continues and reset to 0 for a new one.
    if (m_currentNum == 0 || m_currentNum != num)
        m_currentLines = 0;
    m_currentNum = num;
    m_currentKey = key;
    m_currentTempo = tempo;
    m_currentMelody = melody;

    // The state signal is emitted only on a change, so position reports during playback do not
    // repeat it.
    const PlayerState next = running ? Playing : Paused;
    if (next != m_playerState) {
        m_playerState = next;
        emit playerStateChanged(next);
    }
}

// --- reservations ------------------------------------------------------------------------

void KarCtrl::reserv(int num, int key, int tempo, int melody, int lineCount, bool priority)
{
    // Outside state ok, a reservation is dropped without a message.
    if (m_state != ok)
        return;
    if (priority)
        qDebug() << "priority";
    qDebug() << "reserving:" << num << "key:" << key << "tempo:" << tempo << "melody:" << melody
             << "line count:" << lineCount << "priority:" << priority;
    sent("reserve", m_deviceControl->reserve(num, key, tempo, melody,
                                             SongModelItem::lineCountToCode(lineCount), priority));
}

void KarCtrl::reserv(int num, int key, int tempo, int melody, int lineCount)
{
    reserv(num, key, tempo, melody, lineCount, false);
}

void KarCtrl::priorityReserv(int num, int key, int tempo, int melody, int lineCount)
{
    reserv(num, key, tempo, melody, lineCount, true);
}

// pos is a row of the reservation list. The model is not changed here; it takes the machine's next
// list in onReserveListChanged.
void KarCtrl::modifyReserveKey(int pos, int key)
{
    if (m_state != ok)
        return;
    qDebug() << "modifying reserve key at pos:" << pos << "key:" << key;
    sent("reserveModifyKey", m_deviceControl->reserveModifyKey(pos, key));
}

void KarCtrl::modifyReserveTempo(int pos, int tempo)
{
    if (m_state != ok)
        return;
    qDebug() << "modifying reserve tempo at pos:" << pos << "tempo:" << tempo;
    sent("reserveModifyTempo", m_deviceControl->reserveModifyTempo(pos, tempo));
}

void KarCtrl::modifyReserveMelody(int pos, int melody)
{
    if (m_state != ok)
        return;
    qDebug() << "modifying reserve melody at pos:" << pos << "melody:" << melody;
    sent("reserveModifyMelody", m_deviceControl->reserveModifyMelody(pos, melody));
}

void KarCtrl::modifyReserveLineCount(int pos, int lc)
{
    if (m_state != ok)
        return;
    qDebug() << "modifying reserve line count at pos:" << pos << "line count:" << lc;
    sent("reserveModifyLineCount", m_deviceControl->reserveModifyLineCount(pos, SongModelItem::lineCountToCode(lc)));
}

// A negative position or target would go out unsigned; the device refuses it and nothing is sent.
void KarCtrl::reservMoveUp(int pos)
{
    if (m_state != ok)
        return;
    // The target is clamped at the top: pos 3 moves to 2, and pos 0 is sent as a move to itself.
    sent("reserveMove", m_deviceControl->reserveMove(pos, std::max(pos - 1, 0)));
}

void KarCtrl::reservMoveDown(int pos)
{
    if (m_state != ok)
        return;
    // The target is clamped to the last local row: with 5 rows, pos 4 is sent as a move to 4.
    sent("reserveMove", m_deviceControl->reserveMove(pos, std::min(pos + 1, m_reservModel->rowCount() - 1)));
}

void KarCtrl::reservRemove(int pos)
{
    if (m_state != ok)
        return;
    sent("reserveDelete", m_deviceControl->reserveDelete(pos));
}

void KarCtrl::reservClear()
{
    if (m_state != ok)
        return;
    // Emptied here only when the machine was told; otherwise its next list would show the
    // songs again.
    if (sent("reserveClear", m_deviceControl->reserveClear()))
        m_reservModel->clear();
}

int KarCtrl::reservCount()
{
    // The count is that of the last list taken from the machine, less any local clear.
    return m_reservModel->rowCount();
}

void KarCtrl::onReserveListChanged(ReserveSongParametersContainer reserve)
{
    const int n = static_cast<int>(reserve.size());
    qDebug() << "reserve list updated:" << n << "items";
    // Rows are updated in place by index, new ones appended and surplus ones removed from the end,
    // instead of resetting the model. With 5 rows and 3 incoming, rows 0 to 2 are updated and rows
    // 3 and 4 removed.
    for (int i = 0; i < n; ++i) {
        if (i < m_reservModel->rowCount())
            m_reservModel->updateEntry(i, reserve[static_cast<size_t>(i)]);
        else
            m_reservModel->appendEntry(reserve[static_cast<size_t>(i)]);
    }
    const int rows = m_reservModel->rowCount();
    if (n < rows)
        m_reservModel->removeRows(n, rows - n);
    emit reservChanged();
}
