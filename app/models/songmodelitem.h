// One song of a list together with the options the operator wants it played with.
#pragma once

#include <QObject>
#include <QString>

#include <memory>

#include "qim_mediadb.h"

struct ReserveSongParameters;

class SongModelItem : public QObject {
    Q_OBJECT
    Q_PROPERTY(int num READ num)
    Q_PROPERTY(int tempo READ tempo)
    Q_PROPERTY(int key READ key)
    Q_PROPERTY(int melody READ melody WRITE setMelody)
    Q_PROPERTY(int lineCount READ lineCount WRITE setLineCount)
    Q_PROPERTY(uint value READ value WRITE setValue NOTIFY valueChanged)

public:
    static constexpr int kKeyMin = -6, kKeyMax = 6;
    static constexpr int kTempoMin = -7, kTempoMax = 7;
    static constexpr int kMelodyMin = 0, kMelodyMax = 3;

    // record must not be null; it stays owned by whoever handed it out.
    SongModelItem(const qim_song_t *record, int key, int tempo, int melody, int lineCountCode);
    SongModelItem(const qim_song_t *record, uint packedOptions, int lineCountCode);
    // The item holds the record for as long as it lives.
    SongModelItem(std::shared_ptr<const qim_song_t> record, int key, int tempo, int melody,
                  int lineCountCode);
    // A parentless, unconnected copy of the song and its options.
    SongModelItem(const SongModelItem &other);

    // The protocol's lines code (0 default, 1 two lines, 2 four lines) and the lines the QML shows.
    static int lineCountToCode(int lines);
    static int codeToLineCount(int code);
    // key, tempo and melody in one value: tempo in bits 0-7, key in 8-15, melody in 16-23.
    static uint packOptions(int key, int tempo, int melody);

    const qim_song_t *record() const { return m_record; }
    int num() const { return m_record->num; }
    int tempo() const { return m_tempo; }
    int key() const { return m_key; }
    int melody() const { return m_melody; }
    int lineCount() const { return codeToLineCount(m_lineCountCode); }
    int lineCountCode() const { return m_lineCountCode; }
    uint value() const { return packOptions(m_key, m_tempo, m_melody); }
    int duration() const { return m_record->duration; }
    bool differsFrom(const ReserveSongParameters &entry) const;

signals:
    void valueChanged();

public slots:
    void setValue(uint opt);
    void resetValue();
    void tempoUp();
    void tempoDown();
    void toneUp();
    void toneDown();
    void melodyUp();
    void melodyDown();
    bool showLineCountParameter();
    void nextLineCountValue();
    void prevLineCountValue();
    void setMelody(int value);
    void setLineCount(int value);
    QString toneText();
    QString tempoText();
    QString melodyText();
    QString typeText();
    QString lineCountText();

private:
    void stepTempo(int delta);
    void stepKey(int delta);
    void stepMelody(int delta);

    std::shared_ptr<const qim_song_t> m_hold; // empty when the record is not held here
    const qim_song_t *m_record;
    int m_key;
    int m_tempo;
    int m_melody;
    int m_lineCountCode;
};
