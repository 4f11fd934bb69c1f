/*
 * Wraps one song record together with the key, tempo, melody and line-count options chosen for it,
 * and exposes them to QML. The three options travel as one unsigned value with one signed byte
 * each; setValue unpacks it, range-checks it and announces it through valueChanged, and the
 * steppers clamp and announce on every press. The line count is kept as the protocol's code and
 * converted to and from 0, 2 or 4 lines. The text getters pass the record's base values and the
 * chosen offsets to the qim_api formatters, then take over and free the buffers those return.
 */
#include "songmodelitem.h"

#include <cstdlib>
#include <utility>

#include "qim_api.h"
#include "qimdevicecontrol.h"

namespace {

int clampTo(int value, int low, int high)
{
    // Out-of-range values go to the nearest bound: clampTo(8, -7, 7) gives 7.
    return value < low ? low : (value > high ? high : value);
}

int inRangeOrZero(int value, int low, int high)
{
    // Unlike clampTo, an out-of-range value becomes 0 rather than a bound: inRangeOrZero(9, -7, 7)
    // gives 0.
    return value < low || value > high ? 0 : value;
}

int signedByte(uint packed, int shift)
{
    // Takes the byte at shift and sign-extends it, so negative options survive packOptions'
    // masking: byte 0xFE gives -2.
    return static_cast<signed char>(static_cast<unsigned char>((packed >> shift) & 0xFFu));
}

// A formatter's text (Latin-1, malloc'ed) taken over; a refused value shows as nothing.
QString takeFormatted(int result, char *text)
{
    QString out;
    // The buffer is freed even when result is negative, and the caller then gets an empty string.
    if (result >= 0 && text)
        out = QString::fromLatin1(text);
    std::free(text);
    return out;
}

} // namespace

SongModelItem::SongModelItem(const qim_song_t *record, int key, int tempo, int melody,
                             int lineCountCode)
    : QObject(nullptr), m_record(record), m_key(key), m_tempo(tempo), m_melody(melody),
      m_lineCountCode(lineCountCode)
{
    Q_ASSERT(record);
}

SongModelItem::SongModelItem(const qim_song_t *record, uint packedOptions, int lineCountCode)
    : SongModelItem(record, 0, 0, 0, lineCountCode)
{
    // The delegated constructor has zeroed the options, so setValue compares against zeros. Any
    // valueChanged it emits reaches nobody, because nothing can be connected yet.
    setValue(packedOptions);
}

SongModelItem::SongModelItem(std::shared_ptr<const qim_song_t> record, int key, int tempo,
                             int melody, int lineCountCode)
    : SongModelItem(record.get(), key, tempo, melody, lineCountCode)
{
    // m_record was taken from record.get() before the move, so it stays valid while m_hold keeps
    // the record alive.
    m_hold = std::move(record);
}

SongModelItem::SongModelItem(const SongModelItem &other)
    : SongModelItem(other.m_record, other.m_key, other.m_tempo, other.m_melody,
                    other.m_lineCountCode)
{
    // Sharing the holder keeps a held record alive for the copy too.
    m_hold = other.m_hold;
}

int SongModelItem::lineCountToCode(int lines)
{
    switch (lines) {
    case 2: return 1;
    case 4: return 2;
    default: return 0;
    }
}

int SongModelItem::codeToLineCount(int code)
{
    switch (code) {
    case 1: return 2;
    case 2: return 4;
    default: return 0;
    }
}

uint SongModelItem::packOptions(int key, int tempo, int melody)
{
    // Example: key -2, tempo 3, melody 1 gives 0x03 | 0xFE00 | 0x010000 = 0x01FE03.
    return (static_cast<uint>(tempo) & 0xFFu) | (static_cast<uint>(key) & 0xFFu) << 8
        | (static_cast<uint>(melody) & 0xFFu) << 16;
}

bool SongModelItem::differsFrom(const ReserveSongParameters &entry) const
{
    // m_lineCountCode is compared with entry.lines as it stands, with no conversion.
    return m_record->num != entry.num || m_key != entry.key || m_tempo != entry.tempo
        || m_melody != entry.melody || m_lineCountCode != entry.lines;
}

void SongModelItem::setValue(uint opt)
{
    const int t = signedByte(opt, 0);
    const int k = signedByte(opt, 8);
    const int m = signedByte(opt, 16);
    // The raw bytes decide, so an out-of-range value still announces itself after clamping.
    if (t == m_tempo && k == m_key && m == m_melody)
        return;
    // Example: a tempo byte of 9 is stored as 0. If 9 arrives again, the raw comparison sees 9 !=
    // 0 and emits again.
    m_tempo = inRangeOrZero(t, kTempoMin, kTempoMax);
    m_key = inRangeOrZero(k, kKeyMin, kKeyMax);
    m_melody = inRangeOrZero(m, kMelodyMin, kMelodyMax);
    emit valueChanged();
}

// The option texts shown for the item follow valueChanged, so a reset that clears a value
// announces it; the line count is not part of the value and stays unannounced.
void SongModelItem::resetValue()
{
    const bool changed = m_key != 0 || m_tempo != 0 || m_melody != 0;
    m_key = 0;
    m_tempo = 0;
    m_melody = 0;
    m_lineCountCode = 0;
    if (changed)
        emit valueChanged();
}

// The steppers announce every press, also at a bound, so the QML always re-reads the texts.
void SongModelItem::stepTempo(int delta)
{
    // At tempo 7, a press of +1 keeps 7 and still emits.
    m_tempo = clampTo(m_tempo + delta, kTempoMin, kTempoMax);
    emit valueChanged();
}

void SongModelItem::stepKey(int delta)
{
    m_key = clampTo(m_key + delta, kKeyMin, kKeyMax);
    emit valueChanged();
}

void SongModelItem::stepMelody(int delta)
{
    m_melody = clampTo(m_melody + delta, kMelodyMin, kMelodyMax);
    emit valueChanged();
}

void SongModelItem::tempoUp() { stepTempo(1); }
void SongModelItem::tempoDown() { stepTempo(-1); }
void SongModelItem::toneUp() { stepKey(1); }
void SongModelItem::toneDown() { stepKey(-1); }
void SongModelItem::melodyUp() { stepMelody(1); }
void SongModelItem::melodyDown() { stepMelody(-1); }

bool SongModelItem::showLineCountParameter()
{
    const int n = m_record->num;
    // The line count is offered only for song numbers 78000–99999 and 11000–11699.
    return (n >= 78000 && n <= 99999) || (n >= 11000 && n <= 11699);
}

void SongModelItem::nextLineCountValue()
{
    // Steps 0 → 2 → 4 lines and stops there: from 4, qMin(6, 4) gives 4, which is code 2 again.
    m_lineCountCode = lineCountToCode(qMin(lineCount() + 2, 4));
}

void SongModelItem::prevLineCountValue()
{
    // Steps 4 → 2 → 0: from 2 lines, qMax(0, 0) = 0 maps to code 0, the default.
    m_lineCountCode = lineCountToCode(qMax(lineCount() - 2, 0));
}

void SongModelItem::setMelody(int value)
{
    // Unlike setValue, the value is stored as given, with no range check.
    if (value == m_melody)
        return;
    m_melody = value;
    emit valueChanged();
}

void SongModelItem::setLineCount(int value)
{
    // Any count other than 2 or 4 becomes code 0, which means default.
    m_lineCountCode = lineCountToCode(value);
}

QString SongModelItem::toneText()
{
    char *text = nullptr;
    const int rc = qim_api_key_text(m_record->voice, m_record->key, m_key, &text);
    return takeFormatted(rc, text);
}

QString SongModelItem::tempoText()
{
    char *text = nullptr;
    const int rc = qim_api_tempo_text(m_record->tempo, m_tempo, &text);
    return takeFormatted(rc, text);
}

QString SongModelItem::melodyText()
{
    char *text = nullptr;
    const int rc = qim_api_melody_text(m_record->type, m_melody, &text);
    const QString shown = takeFormatted(rc, text);
    // The formatter's English words are matched exactly and replaced by translations; any other
    // text is returned unchanged.
    if (shown == QLatin1String("N/A"))
        return tr("N/A");
    if (shown == QLatin1String("Mute"))
        return tr("Mute");
    if (shown == QLatin1String("Low"))
        return tr("Low");
    if (shown == QLatin1String("Normal"))
        return tr("Normal");
    if (shown == QLatin1String("Loud"))
        return tr("Loud");
    return shown;
}

QString SongModelItem::typeText()
{
    // Every type other than MEDIA_TYPE_MIDI reads as LIVE.
    return m_record->type == MEDIA_TYPE_MIDI ? QObject::tr("MIDI") : QObject::tr("LIVE");
}

QString SongModelItem::lineCountText()
{
    // Any other code, including one passed in through a constructor, shows as Default.
    switch (m_lineCountCode) {
    case 1: return tr("2 lines");
    case 2: return tr("4 lines");
    default: return tr("Default");
    }
}
