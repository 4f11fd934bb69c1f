/*
 * Unit tests for SongModelItem, which keeps a pointer to a song record along with key, tempo and
 * melody options and a line count code. Data-driven cases check several behaviours. The three
 * options pack into one unsigned value and unpack again with per-byte range checks. The steppers
 * clamp and always emit valueChanged, while line count changes stay silent. The texts come from
 * the formatters in the expected translation contexts. Each test builds its record on the stack
 * with makeRecord and passes its address, which the item hands back unchanged from record().
 */
#include <QSignalSpy>
#include <QTest>

#include "qimdevicecontrol.h"
#include "songdb_fixture.h"
#include "songmodelitem.h"
#include "translation_probe.h"

namespace {

// Builds a zero-initialised record with the given number, type, voice, key and tempo, a fixed
// duration of 200 and every text field empty; the default type 2 is the one typeText reports as
// MIDI.
qim_song_t makeRecord(int num, int type = 2, int voice = 1, int key = 12, int tempo = 120)
{
    qim_song_t song{};
    song.num = num;
    song.type = type;
    song.voice = voice;
    song.key = key;
    song.tempo = tempo;
    song.duration = 200;
    song.column10_text = song.title = song.artist = "";
    song.column13_text = song.column14_text = song.movie = "";
    return song;
}

} // namespace

// Each _data slot feeds the test slot of the same name without the suffix, and QtTest runs private
// slots in declaration order.
class TestSongModelItem : public QObject {
    Q_OBJECT

private slots:
    void packsOptions_data();
    void packsOptions();
    void setValueUnpacks_data();
    void setValueUnpacks();
    void packedConstructorUnpacksWithoutSignal();
    void steppersClampAndAlwaysSignal_data();
    void steppersClampAndAlwaysSignal();
    void setMelodySignalsOnlyOnChange();
    void resetValueClearsEverythingAndAnnouncesAChangedValue_data();
    void resetValueClearsEverythingAndAnnouncesAChangedValue();
    void lineCountCyclesWithoutSignal();
    void setLineCountMapsLinesToCodes_data();
    void setLineCountMapsLinesToCodes();
    void showsLineCountParameterOnlyInItsRanges_data();
    void showsLineCountParameterOnlyInItsRanges();
    void textsComeFromTheFormatters();
    void refusedValuesGiveEmptyTexts();
    void typeText_data();
    void typeText();
    void textsUseTheirTranslationContexts();
    void copyTakesSongAndOptionsOnly();
    void differsFromComparesAllFive_data();
    void differsFromComparesAllFive();
};

void TestSongModelItem::packsOptions_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("tempo");
    QTest::addColumn<int>("melody");
    QTest::addColumn<uint>("packed");
    // From these rows the packed layout is tempo in bits 0 to 7, key in bits 8 to 15 and melody in
    // bits 16 to 23, each as a two's-complement byte; key 2, tempo -1, melody 2 gives 0x02 << 16 |
    // 0x02 << 8 | 0xFF, which is 0x202FF.
    QTest::newRow("+2 -1 2") << 2 << -1 << 2 << 0x202FFu;
    QTest::newRow("-6 +3 1") << -6 << 3 << 1 << 0x1FA03u;
    QTest::newRow("zero") << 0 << 0 << 0 << 0u;
    // Boundary values from the stepper tests: key 6 becomes byte 0x06, tempo -7 becomes 0xF9 and
    // melody 3 fills the third byte.
    QTest::newRow("bounds") << 6 << -7 << 3 << 0x306F9u;
}

void TestSongModelItem::packsOptions()
{
    QFETCH(int, key);
    QFETCH(int, tempo);
    QFETCH(int, melody);
    QFETCH(uint, packed);
    const qim_song_t record = makeRecord(1000);
    // The five-argument constructor takes unpacked options; value() and the static packOptions
    // must agree, and setValue on a cleared item must give the same three options back.
    SongModelItem item(&record, key, tempo, melody, 0);
    QCOMPARE(item.value(), packed);
    QCOMPARE(SongModelItem::packOptions(key, tempo, melody), packed);

    SongModelItem unpacked(&record, 0, 0, 0, 0);
    unpacked.setValue(packed);
    QCOMPARE(unpacked.key(), key);
    QCOMPARE(unpacked.tempo(), tempo);
    QCOMPARE(unpacked.melody(), melody);
}

void TestSongModelItem::setValueUnpacks_data()
{
    QTest::addColumn<uint>("opt");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("tempo");
    QTest::addColumn<int>("melody");
    QTest::addColumn<int>("signals");
    QTest::newRow("example") << 0x202FFu << 2 << -1 << 2 << 1;
    // Out-of-range bytes differ from the held values: they announce, then store 0.
    QTest::newRow("all out of range, top byte set") << 0xAB040808u << 0 << 0 << 0 << 1;
    // The top byte is ignored, so this unpacks to the zeros already held and nothing is announced.
    QTest::newRow("only the top byte") << 0xFF000000u << 0 << 0 << 0 << 0;
    QTest::newRow("own value") << 0u << 0 << 0 << 0 << 0;
    // Each byte is checked on its own: 0xF9 is -7, allowed for tempo but outside the key's range,
    // so only the key falls back to 0.
    QTest::newRow("key -7 refused, tempo kept") << 0x00F9F9u << 0 << -7 << 0 << 1;
    // The melody byte 0xFF is -1, below the lowest melody 0, so 0 is stored; the signal still
    // fires because the incoming value differed from the held one.
    QTest::newRow("melody read as signed byte") << 0xFF0000u << 0 << 0 << 0 << 1;
}

void TestSongModelItem::setValueUnpacks()
{
    QFETCH(uint, opt);
    const qim_song_t record = makeRecord(1000);
    // Line count code 2 is set so the last check shows that setValue leaves the code untouched.
    SongModelItem item(&record, 0, 0, 0, 2);
    QSignalSpy changed(&item, &SongModelItem::valueChanged);
    item.setValue(opt);
    QTEST(item.key(), "key");
    QTEST(item.tempo(), "tempo");
    QTEST(item.melody(), "melody");
    QTEST(int(changed.count()), "signals");
    QCOMPARE(item.lineCountCode(), 2);
}

void TestSongModelItem::packedConstructorUnpacksWithoutSignal()
{
    const qim_song_t record = makeRecord(1000);
    // This form takes the packed value and then the line count code; code 1 reads back as 2 lines.
    SongModelItem item(&record, 0x1FA03u, 1);
    QCOMPARE(item.key(), -6);
    QCOMPARE(item.tempo(), 3);
    QCOMPARE(item.melody(), 1);
    QCOMPARE(item.lineCount(), 2);
}

void TestSongModelItem::steppersClampAndAlwaysSignal_data()
{
    QTest::addColumn<QByteArray>("slot");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("expected");
    // Start values sit at the ends of the ranges the clamping shows: key -6 to 6, tempo -7 to 7,
    // melody 0 to 3.
    QTest::newRow("toneUp") << QByteArray("toneUp") << 0 << 1;
    QTest::newRow("toneUp at 6") << QByteArray("toneUp") << 6 << 6;
    QTest::newRow("toneDown at -6") << QByteArray("toneDown") << -6 << -6;
    QTest::newRow("tempoUp at 7") << QByteArray("tempoUp") << 7 << 7;
    QTest::newRow("tempoDown") << QByteArray("tempoDown") << -6 << -7;
    QTest::newRow("tempoDown at -7") << QByteArray("tempoDown") << -7 << -7;
    QTest::newRow("melodyUp at 3") << QByteArray("melodyUp") << 3 << 3;
    QTest::newRow("melodyDown") << QByteArray("melodyDown") << 1 << 0;
    QTest::newRow("melodyDown at 0") << QByteArray("melodyDown") << 0 << 0;
}

void TestSongModelItem::steppersClampAndAlwaysSignal()
{
    QFETCH(QByteArray, slot);
    QFETCH(int, start);
    QFETCH(int, expected);
    const qim_song_t record = makeRecord(1000);
    const bool tone = slot.startsWith("tone");
    const bool tempo = slot.startsWith("tempo");
    // The start value goes only into the field the named slot steps; the other options stay 0.
    SongModelItem item(&record, tone ? start : 0, tempo ? start : 0, tone || tempo ? 0 : start, 0);
    QSignalSpy changed(&item, &SongModelItem::valueChanged);
    // The stepper is invoked by name, so it must be known to the meta-object system; invokeMethod
    // returns false for an unknown name and the test fails there.
    QVERIFY(QMetaObject::invokeMethod(&item, slot.constData()));
    const int field = tone ? item.key() : (tempo ? item.tempo() : item.melody());
    QCOMPARE(field, expected);
    // Exactly one emission, even when clamping left the field unchanged.
    QCOMPARE(changed.count(), 1);
}

void TestSongModelItem::setMelodySignalsOnlyOnChange()
{
    const qim_song_t record = makeRecord(1000);
    SongModelItem item(&record, 0, 0, 2, 0);
    QSignalSpy changed(&item, &SongModelItem::valueChanged);
    item.setMelody(2);
    QCOMPARE(changed.count(), 0);
    item.setMelody(9); // no range check: only the formatter refuses it later
    QCOMPARE(item.melody(), 9);
    QCOMPARE(changed.count(), 1);
}

void TestSongModelItem::resetValueClearsEverythingAndAnnouncesAChangedValue_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("tempo");
    QTest::addColumn<int>("melody");
    QTest::addColumn<int>("lineCode");
    QTest::addColumn<int>("announced");

    QTest::newRow("all set") << 3 << -2 << 1 << 2 << 1;
    QTest::newRow("key only") << -1 << 0 << 0 << 0 << 1;
    QTest::newRow("melody only") << 0 << 0 << 2 << 0 << 1;
    // The line count is not part of the value: the window keeps reading it itself.
    QTest::newRow("line count only") << 0 << 0 << 0 << 1 << 0;
    QTest::newRow("already clear") << 0 << 0 << 0 << 0 << 0;
}

void TestSongModelItem::resetValueClearsEverythingAndAnnouncesAChangedValue()
{
    QFETCH(int, key);
    QFETCH(int, tempo);
    QFETCH(int, melody);
    QFETCH(int, lineCode);
    QFETCH(int, announced);
    const qim_song_t record = makeRecord(1000);
    SongModelItem item(&record, key, tempo, melody, lineCode);
    // Whoever hears the signal must already read the cleared options.
    QList<uint> seen;
    // The lambda reads value() at emission time, so seen.first() being 0 proves the options are
    // already cleared when valueChanged fires.
    connect(&item, &SongModelItem::valueChanged, this, [&] { seen << item.value(); });
    item.resetValue();
    QCOMPARE(item.value(), 0u);
    QCOMPARE(item.lineCountCode(), 0);
    QCOMPARE(seen.count(), announced);
    if (announced)
        QCOMPARE(seen.first(), 0u);
}

void TestSongModelItem::lineCountCyclesWithoutSignal()
{
    // Number 80000 lies in the range where the line count parameter is shown.
    const qim_song_t record = makeRecord(80000);
    SongModelItem item(&record, 0, 0, 0, 0);
    QSignalSpy changed(&item, &SongModelItem::valueChanged);
    QList<int> seen;
    // Stepping does not wrap: next goes 2, 4 and stays at 4, then prev comes back through 2 to 0
    // and stays there.
    for (int i = 0; i < 3; ++i) {
        item.nextLineCountValue();
        seen << item.lineCount();
    }
    for (int i = 0; i < 3; ++i) {
        item.prevLineCountValue();
        seen << item.lineCount();
    }
    QCOMPARE(seen, (QList<int>{2, 4, 4, 2, 0, 0}));
    QCOMPARE(changed.count(), 0);
}

void TestSongModelItem::setLineCountMapsLinesToCodes_data()
{
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("readBack");
    QTest::addColumn<QString>("text");
    // Only 2 and 4 lines have codes, 1 and 2; any other count resets the code to 0, shown as
    // Default, even from the starting code 2.
    QTest::newRow("2") << 2 << 1 << 2 << "2 lines";
    QTest::newRow("4") << 4 << 2 << 4 << "4 lines";
    QTest::newRow("3") << 3 << 0 << 0 << "Default";
    QTest::newRow("1 is not a code here") << 1 << 0 << 0 << "Default";
    QTest::newRow("0") << 0 << 0 << 0 << "Default";
}

void TestSongModelItem::setLineCountMapsLinesToCodes()
{
    QFETCH(int, lines);
    const qim_song_t record = makeRecord(1000);
    SongModelItem item(&record, 0, 0, 0, 2);
    item.setLineCount(lines);
    QTEST(item.lineCountCode(), "code");
    QTEST(item.lineCount(), "readBack");
    QTEST(item.lineCountText(), "text");
}

void TestSongModelItem::showsLineCountParameterOnlyInItsRanges_data()
{
    QTest::addColumn<int>("num");
    QTest::addColumn<bool>("shown");
    // The shown ranges are 78000 to 99999 and 11000 to 11699, both inclusive, bounded by the
    // hidden neighbours 77999, 100000, 10999 and 11700.
    for (int num : {78000, 99999, 11000, 11699, 85000})
        QTest::addRow("%d", num) << num << true;
    for (int num : {77999, 100000, 10999, 11700, 0, -78000})
        QTest::addRow("%d", num) << num << false;
}

void TestSongModelItem::showsLineCountParameterOnlyInItsRanges()
{
    QFETCH(int, num);
    const qim_song_t record = makeRecord(num);
    SongModelItem item(&record, 0, 0, 0, 0);
    QTEST(item.showLineCountParameter(), "shown");
}

void TestSongModelItem::textsComeFromTheFormatters()
{
    const qim_song_t midi = makeRecord(1000, 2, 2, 12, 120);
    // Record tempo 120 with tempo option +2 is shown as 130 with its percentage change, and melody
    // 3 reads Loud.
    SongModelItem item(&midi, -2, 2, 3, 0);
    QCOMPARE(item.toneText(), QString("fBb (-2)"));
    QCOMPARE(item.tempoText(), QString("130 (+8%)"));
    QCOMPARE(item.melodyText(), QString("Loud"));

    const qim_song_t live = makeRecord(1001, 5);
    // For a non-MIDI type every melody level reads N/A.
    for (int melody = 0; melody <= 3; ++melody) {
        SongModelItem liveItem(&live, 0, 0, melody, 0);
        QCOMPARE(liveItem.melodyText(), QString("N/A"));
    }
}

void TestSongModelItem::refusedValuesGiveEmptyTexts()
{
    const qim_song_t record = makeRecord(1000);
    // Melody 4 or -1, voice 7 and record key 24 make the formatters refuse, and the text is then
    // empty rather than a fallback.
    SongModelItem melody(&record, 0, 0, 4, 0);
    QCOMPARE(melody.melodyText(), QString());
    SongModelItem negative(&record, 0, 0, -1, 0);
    QCOMPARE(negative.melodyText(), QString());
    const qim_song_t badVoice = makeRecord(1000, 2, 7);
    QCOMPARE(SongModelItem(&badVoice, 0, 0, 0, 0).toneText(), QString());
    const qim_song_t badKey = makeRecord(1000, 2, 1, 24);
    QCOMPARE(SongModelItem(&badKey, 0, 0, 0, 0).toneText(), QString());
}

void TestSongModelItem::typeText_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("text");
    QTest::newRow("2") << 2 << "MIDI";
    // Only type 2 is MIDI; every other type tested, 0 included, reads LIVE.
    for (int type : {1, 3, 4, 5, 6, 0})
        QTest::addRow("%d", type) << type << "LIVE";
}

void TestSongModelItem::typeText()
{
    QFETCH(int, type);
    const qim_song_t record = makeRecord(1000, type);
    QTEST(SongModelItem(&record, 0, 0, 0, 0).typeText(), "text");
}

void TestSongModelItem::textsUseTheirTranslationContexts()
{
    // Installed for the lifetime of this object, the probe answers each text as its context in
    // brackets followed by the source.
    qimtest::ContextTranslator translator;
    const qim_song_t midi = makeRecord(1000, 2);
    const qim_song_t live = makeRecord(1001, 1);
    QCOMPARE(SongModelItem(&midi, 0, 0, 0, 0).melodyText(), QString("[SongModelItem] Mute"));
    QCOMPARE(SongModelItem(&midi, 0, 0, 2, 0).melodyText(), QString("[SongModelItem] Normal"));
    QCOMPARE(SongModelItem(&live, 0, 0, 1, 0).melodyText(), QString("[SongModelItem] N/A"));
    // The type text is translated in the QObject context, unlike melody and line count texts,
    // which use SongModelItem.
    QCOMPARE(SongModelItem(&midi, 0, 0, 0, 0).typeText(), QString("[QObject] MIDI"));
    QCOMPARE(SongModelItem(&live, 0, 0, 0, 0).typeText(), QString("[QObject] LIVE"));
    QCOMPARE(SongModelItem(&midi, 0, 0, 0, 1).lineCountText(), QString("[SongModelItem] 2 lines"));
    QCOMPARE(SongModelItem(&midi, 0, 0, 0, 0).lineCountText(), QString("[SongModelItem] Default"));
}

void TestSongModelItem::copyTakesSongAndOptionsOnly()
{
    const qim_song_t record = makeRecord(1000);
    QObject parent;
    SongModelItem original(&record, 3, -4, 1, 2);
    original.setParent(&parent);
    int received = 0;
    connect(&original, &SongModelItem::valueChanged, this, [&received] { ++received; });
    // The copy shares the record pointer and copies value and line code, but takes neither parent
    // nor connections: toneUp on it reaches no handler connected to the original and leaves the
    // original key at 3.
    SongModelItem copy(original);
    QCOMPARE(copy.record(), &record);
    QCOMPARE(copy.value(), original.value());
    QCOMPARE(copy.lineCountCode(), 2);
    QCOMPARE(copy.parent(), nullptr);
    copy.toneUp();
    QCOMPARE(received, 0);
    QCOMPARE(original.key(), 3);
    // Detaches the stack object so the parent no longer lists it as a child when scope ends.
    original.setParent(nullptr);
}

void TestSongModelItem::differsFromComparesAllFive_data()
{
    QTest::addColumn<int>("num");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("tempo");
    QTest::addColumn<int>("melody");
    QTest::addColumn<int>("lines");
    QTest::addColumn<bool>("differs");
    QTest::newRow("same") << 1000 << 1 << 2 << 3 << 1 << false;
    QTest::newRow("num") << 1001 << 1 << 2 << 3 << 1 << true;
    QTest::newRow("key") << 1000 << 0 << 2 << 3 << 1 << true;
    QTest::newRow("tempo") << 1000 << 1 << 0 << 3 << 1 << true;
    QTest::newRow("melody") << 1000 << 1 << 2 << 0 << 1 << true;
    QTest::newRow("lines") << 1000 << 1 << 2 << 3 << 2 << true;
}

void TestSongModelItem::differsFromComparesAllFive()
{
    QFETCH(int, num);
    QFETCH(int, key);
    QFETCH(int, tempo);
    QFETCH(int, melody);
    QFETCH(int, lines);
    const qim_song_t record = makeRecord(1000);
    const SongModelItem item(&record, 1, 2, 3, 1);
    // The braces fill ReserveSongParameters in the order number, key, tempo, melody, lines.
    QTEST(item.differsFrom(ReserveSongParameters{num, key, tempo, melody, lines}), "differs");
}

QIM_MODELS_TEST_MAIN(TestSongModelItem)
#include "test_songmodelitem.moc"
