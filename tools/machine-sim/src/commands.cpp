// The stand-in machine's request table and its state model: what each request line does to
// the model, and the reply and notification lines it sends.
#include "machine_impl.h"

#include <cstdio>

namespace msim {

namespace {

// Fallback play length in seconds for a song the catalogue lacks or lists with a duration of zero
// or less; songDuration returns it.
constexpr int kDefaultDuration = 180;
const char* const kNotKaraoke = "error command-denied-in-non-karaoke-mode";
const char* const kBadArgument = "error bad-argument";
const char* const kBadPosition = "error bad-position";

// The only effect names onMicEffect accepts. The comparison is exact and case-sensitive, so "room"
// is refused while "ROOM" is taken.
const char* const kEffectCodes[] = {"OFF", "SHROOM", "ROOM", "SMHALL", "LARHALL",
                                    "SHPLATE", "VPLATE", "CHURCH", "CATHEDR", "YORVO"};

const char* modeWord(PlayerMode mode) {
    switch (mode) {
        case PlayerMode::Running: return "running";
        case PlayerMode::Paused: return "paused";
        case PlayerMode::Idle: break;
    }
    return "idle";
}

const char* bgaWord(BgaMode mode) {
    switch (mode) {
        case BgaMode::Playing: return "playing";
        case BgaMode::Paused: return "paused";
        case BgaMode::Idle: break;
    }
    return "idle";
}

// Maps the stored lines value to its wire form. 1 gives "lines:2", 2 gives "lines:4", and any
// other value, 0 included, gives "_". linesChar is the short form used in player-state.
const char* linesWord(int lines) { return lines == 1 ? "lines:2" : lines == 2 ? "lines:4" : "_"; }
const char* linesChar(int lines) { return lines == 1 ? "2" : lines == 2 ? "4" : "_"; }

// Inverse of linesWord: any word other than the two known ones yields 0, so a malformed lines word
// is accepted silently as "no lines setting" rather than refused.
int linesFromWord(const std::string& word) {
    if (word == "lines:2") return 1;
    if (word == "lines:4") return 2;
    return 0;
}

// A text field inside a TAB- or blank-separated line must not carry separators or line ends.
std::string fieldText(const std::string& text) {
    std::string clean = text;
    for (char& c : clean) {
        if (c == '\t' || c == '\r' || c == '\n') c = ' ';
    }
    return clean;
}

// Succeeds only if parseInt accepts the text and the value lies in [low, high]. *out is written
// only on success, so a failed parse leaves the target field, for example a model member passed
// directly, unchanged.
bool parseIn(const std::string& text, long long low, long long high, int* out) {
    long long v = 0;
    if (!parseInt(text, &v) || v < low || v > high) return false;
    *out = static_cast<int>(v);
    return true;
}

// "<num> <key> <tempo> <melody> [<linesword> [<extra>]]" from words[first] on.
bool parseSong(const std::vector<std::string>& words, std::size_t first, Song* song) {
    if (words.size() < first + 4) return false;
    int num = 0;
    // The number must be 1 or more, so 0 can go on meaning "no song" elsewhere, as in
    // lastPlayed.num and playerStateLongLine.
    if (!parseIn(words[first], 1, 999999999, &num)) return false;
    Song s;
    s.num = static_cast<std::uint32_t>(num);
    // Here key, tempo and melody only need to lie in -100..100, a wider range than the modify
    // commands enforce.
    if (!parseIn(words[first + 1], -100, 100, &s.key) || !parseIn(words[first + 2], -100, 100, &s.tempo) ||
        !parseIn(words[first + 3], -100, 100, &s.melody)) {
        return false;
    }
    if (words.size() > first + 4) s.lines = linesFromWord(words[first + 4]);
    *song = s;
    return true;
}

// Gives "word n1 n2 ..." separated by blanks. An empty list yields the bare word.
std::string numberList(const char* word, const std::vector<std::uint32_t>& numbers) {
    std::string line = word;
    for (std::uint32_t n : numbers) line += " " + std::to_string(n);
    return line;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// The table

void Machine::Impl::buildHandlers() {
    // Maps the first blank-separated word of a request to its handler. dbinfo/alterinfo and
    // dbsync/altersync share one handler each, which tells the pair apart by words[0].
    handlers = {
        {"fwinfo", &Impl::onFwinfo},
        {"dbinfo", &Impl::onInfo},
        {"alterinfo", &Impl::onInfo},
        {"dbsync", &Impl::onSync},
        {"altersync", &Impl::onSync},
        {"subscribe", &Impl::onSubscribe},
        {"unsubscribe", &Impl::onUnsubscribe},
        {"player-state", &Impl::onPlayerState},
        {"player-state-long", &Impl::onPlayerStateLong},
        {"player-play", &Impl::onPlayerPlay},
        {"player-pause", &Impl::onPlayerPause},
        {"player-stop", &Impl::onPlayerStop},
        {"player-modify", &Impl::onPlayerModify},
        {"reserve-add", &Impl::onReserveAdd},
        {"reserve-priority", &Impl::onReservePriority},
        {"reserve-delete", &Impl::onReserveDelete},
        {"reserve-move", &Impl::onReserveMove},
        {"reserve-modify", &Impl::onReserveModify},
        {"reserve-clear", &Impl::onReserveClear},
        {"mic-volume", &Impl::onMicVolume},
        {"mic-effect", &Impl::onMicEffect},
        {"mic-effect-level", &Impl::onMicEffectLevel},
        {"volume", &Impl::onVolume},
        {"counter", &Impl::onCounter},
        {"top-list", &Impl::onTopList},
        {"blacklist-add", &Impl::onBlacklistAdd},
        {"blacklist-clear", &Impl::onBlacklistClear},
        {"blacklist-enable", &Impl::onBlacklistEnable},
        {"blacklist-list", &Impl::onBlacklistList},
        {"blacklist-state", &Impl::onBlacklistState},
        {"bga-play-url", &Impl::onBgaPlayUrl},
        {"bga-pause", &Impl::onBgaPause},
        {"bga-resume", &Impl::onBgaResume},
        {"bga-stop", &Impl::onBgaStop},
        {"bga-volume", &Impl::onBgaVolume},
    };
}

// Blank lines are dropped without a reply, and an unrecognised first word gets "error
// unknown-command". Each handler receives both the raw line and the split words, so onBgaPlayUrl
// can recover text containing blanks.
void Machine::Impl::runHandler(const std::string& line) {
    std::vector<std::string> words = splitWords(line);
    // Handlers may index words[0] without checking, because this return guarantees at least one
    // word.
    if (words.empty()) return;
    auto it = handlers.find(words[0]);
    if (it == handlers.end()) {
        reply("error unknown-command");
        return;
    }
    (this->*(it->second))(line, words);
}

// ---------------------------------------------------------------------------------------
// Lines

std::string Machine::Impl::playerStateLine() const {
    const Player& p = model.player;
    // snprintf truncates anything past 159 characters rather than overrunning the buffer.
    char text[160];
    std::snprintf(text, sizeof text, "player-state %s %u %d %d %d %s %d %d", modeWord(p.mode), p.song.num,
                  p.song.key, p.song.tempo, p.song.melody, linesChar(p.song.lines), p.position, p.duration);
    return text;
}

std::string Machine::Impl::playerStateLongLine() const {
    const Player& p = model.player;
    std::string artist, title;
    // Artist and title are filled only for a nonzero song number found in the catalogue. Otherwise
    // both stay empty.
    auto it = catalogue.find(p.song.num);
    if (p.song.num != 0 && it != catalogue.end()) {
        artist = fieldText(it->second.artist);
        title = fieldText(it->second.title);
    }
    // Empty texts leave two TABs in a row, which readers take as one separator.
    return std::string("player-state-long\t") + modeWord(p.mode) + "\t" + std::to_string(p.song.num) + "\t" +
           artist + "\t" + title + "\t" + std::to_string(p.position) + "\t" + std::to_string(p.duration);
}

std::string Machine::Impl::reserveListLine() const {
    // Each queued song is appended as a TAB-prefixed item. An empty queue gives the bare word
    // "reserve-list".
    std::string line = "reserve-list";
    for (const Song& s : model.queue) {
        char item[96];
        std::snprintf(item, sizeof item, "\t%u %d %d %d %s", s.num, s.key, s.tempo, s.melody, linesWord(s.lines));
        line += item;
    }
    return line;
}

std::string Machine::Impl::micEffectLine() const {
    return "mic-effect " + model.micEffect + " " + std::to_string(model.micVolume) + " " +
           std::to_string(model.micEffectLevel);
}

std::string Machine::Impl::volumeLine() const { return "volume " + std::to_string(model.volume); }

std::string Machine::Impl::bgaStateLine() const {
    const Bga& b = model.bga;
    // The URL is wrapped in double quotes and passed through fieldText, so tabs and line ends
    // become blanks. For example: bga-state playing "u" 0 0.
    return std::string("bga-state ") + bgaWord(b.mode) + " \"" + fieldText(b.url) + "\" " +
           std::to_string(b.position) + " " + std::to_string(b.duration);
}

std::string Machine::Impl::blacklistLine() const { return numberList("blacklist-list", model.blacklist); }
std::string Machine::Impl::topListLine() const { return numberList("top-list", model.topList); }

// ---------------------------------------------------------------------------------------
// Model steps

int Machine::Impl::songDuration(std::uint32_t num) const {
    auto it = catalogue.find(num);
    if (it != catalogue.end() && it->second.duration > 0) return it->second.duration;
    return kDefaultDuration;
}

void Machine::Impl::startSong(const Song& song) {
    model.player.mode = PlayerMode::Running;
    model.player.song = song;
    model.player.position = 0;
    // The duration is fixed when the song starts, so later catalogue changes do not affect a song
    // that is already playing.
    model.player.duration = songDuration(song.num);
    // Every start counts, including a replay of lastPlayed and each automatic advance to the next
    // queued song.
    ++model.counter;
    // Remembered so a later argument-less player-play with an empty queue can replay it.
    lastPlayed = song;
}

// Moves only a running player forward, and only by a positive number of seconds. Once position
// reaches duration, any overshoot is discarded: with duration 180 and position 170, advancing 15
// gives 185, so the queue head starts at position 0 or, with an empty queue, the player resets to
// a default Player.
void Machine::Impl::advanceLocked(int seconds) {
    Player& p = model.player;
    if (p.mode != PlayerMode::Running || seconds <= 0) return;
    p.position += seconds;
    if (p.position < p.duration) return;
    if (!model.queue.empty()) {
        Song next = model.queue.front();
        model.queue.erase(model.queue.begin());
        startSong(next);
        // The reserve-list notification goes out before the player-state one, since popping the
        // queue is the first visible change.
        notify(reserveListLine());
    } else {
        p = Player{};
    }
    notify(playerStateLine());
}

void Machine::Impl::sendSnapshot() {
    // The fixed order is player, queue, volume, microphone, then background.
    notify(playerStateLine());
    notify(reserveListLine());
    notify(volumeLine());
    notify(micEffectLine());
    notify(bgaStateLine());
}

// Returns true after sending the error reply, so karaoke-only handlers just return. Microphone,
// volume, blacklist and bga handlers never call it and work in any mode.
bool Machine::Impl::denyOutsideKaraoke() {
    if (model.karaokeMode) return false;
    reply(kNotKaraoke);
    return true;
}

// ---------------------------------------------------------------------------------------
// Connection, files, subscription

void Machine::Impl::onFwinfo(const std::string&, const std::vector<std::string>&) {
    // With no configured firmware line, the request gets no reply at all.
    if (!options.firmwareLine.empty()) reply(options.firmwareLine);
}

void Machine::Impl::onInfo(const std::string&, const std::vector<std::string>& words) {
    bool db = words[0] == "dbinfo";
    // Slot 0 holds the database file and slot 1 the alternates file.
    FileSlot& slot = files[db ? 0 : 1];
    // A configured malformed reply replaces the normal line and does not touch the wrong-CRC
    // counter.
    if (!slot.faults.malformedInfo.empty()) {
        reply(slot.faults.malformedInfo);
        return;
    }
    FileDigest digest = slot.currentDigest();
    std::uint32_t crc = digest.crc;
    // A positive count sends that many inverted CRCs, then correct ones: with 2, two wrong
    // replies, then correct. A negative count is never decremented, so every reply is wrong.
    if (slot.faults.wrongCrcReplies != 0) {
        crc = ~crc;
        if (slot.faults.wrongCrcReplies > 0) --slot.faults.wrongCrcReplies;
    }
    char text[96];
    // The CRC goes out as lowercase hex and the size as decimal, for example "dbinfo 1a2b 4096".
    std::snprintf(text, sizeof text, "%s %x %llu", words[0].c_str(), crc,
                  static_cast<unsigned long long>(digest.size));
    reply(text);
}

void Machine::Impl::onSync(const std::string&, const std::vector<std::string>& words) {
    // While silent is set, a sync request queues nothing and sends no reply.
    if (silent) return;
    queueFile(words[0] == "dbsync" ? FileKind::Database : FileKind::Alternates);
}

void Machine::Impl::onSubscribe(const std::string&, const std::vector<std::string>&) {
    model.subscribed = true;
    // The snapshot goes out only when that option is on. The subscribed flag is set either way.
    if (options.snapshotOnSubscribe) sendSnapshot();
}

void Machine::Impl::onUnsubscribe(const std::string&, const std::vector<std::string>&) {
    model.subscribed = false;
}

// ---------------------------------------------------------------------------------------
// Player

void Machine::Impl::onPlayerState(const std::string&, const std::vector<std::string>&) {
    reply(playerStateLine());
}

void Machine::Impl::onPlayerStateLong(const std::string&, const std::vector<std::string>&) {
    reply(playerStateLongLine());
}

void Machine::Impl::onPlayerPlay(const std::string&, const std::vector<std::string>& words) {
    if (denyOutsideKaraoke()) return;
    // A song given with the command starts at once and leaves the queue untouched. Without
    // arguments, a paused player resumes; an idle one takes the queue head or, failing that,
    // replays lastPlayed. A running player is left as is, but still notifies.
    if (words.size() > 1) {
        Song song;
        if (!parseSong(words, 1, &song)) {
            reply(kBadArgument);
            return;
        }
        startSong(song);
    } else if (model.player.mode == PlayerMode::Paused) {
        model.player.mode = PlayerMode::Running;
    } else if (model.player.mode == PlayerMode::Idle) {
        if (!model.queue.empty()) {
            Song next = model.queue.front();
            model.queue.erase(model.queue.begin());
            startSong(next);
            notify(reserveListLine());
        } else if (lastPlayed.num != 0) {
            startSong(lastPlayed);
        }
    }
    notify(playerStateLine());
}

void Machine::Impl::onPlayerPause(const std::string&, const std::vector<std::string>&) {
    if (denyOutsideKaraoke()) return;
    // The one pause command toggles.
    if (model.player.mode == PlayerMode::Running) {
        model.player.mode = PlayerMode::Paused;
    } else if (model.player.mode == PlayerMode::Paused) {
        model.player.mode = PlayerMode::Running;
    }
    notify(playerStateLine());
}

void Machine::Impl::onPlayerStop(const std::string&, const std::vector<std::string>&) {
    if (denyOutsideKaraoke()) return;
    // Resets the whole player, song included, but keeps lastPlayed, so a later player-play can
    // restart it.
    model.player = Player{};
    notify(playerStateLine());
}

void Machine::Impl::onPlayerModify(const std::string&, const std::vector<std::string>& words) {
    if (denyOutsideKaraoke()) return;
    int value = 0;
    Song& s = model.player.song;
    // Fewer than three words, an unknown field or an out-of-range value all give bad-argument and
    // leave the song unchanged. The value is assigned inside the && expression only after parseIn
    // succeeds.
    bool ok = words.size() >= 3;
    if (ok && words[1] == "key") {
        // The limits here are key -6..6, tempo -7..7 and melody 0..3.
        ok = parseIn(words[2], -6, 6, &value) && (s.key = value, true);
    } else if (ok && words[1] == "tempo") {
        ok = parseIn(words[2], -7, 7, &value) && (s.tempo = value, true);
    } else if (ok && words[1] == "melody") {
        ok = parseIn(words[2], 0, 3, &value) && (s.melody = value, true);
    } else {
        ok = false;
    }
    if (!ok) {
        reply(kBadArgument);
        return;
    }
    notify(playerStateLine());
}

// ---------------------------------------------------------------------------------------
// Reservation queue

void Machine::Impl::onReserveAdd(const std::string&, const std::vector<std::string>& words) {
    if (denyOutsideKaraoke()) return;
    Song song;
    if (!parseSong(words, 1, &song)) {
        reply(kBadArgument);
        return;
    }
    model.queue.push_back(song);
    notify(reserveListLine());
}

void Machine::Impl::onReservePriority(const std::string&, const std::vector<std::string>& words) {
    if (denyOutsideKaraoke()) return;
    Song song;
    if (!parseSong(words, 1, &song)) {
        reply(kBadArgument);
        return;
    }
    // Puts the song at the front of the queue, so it plays next.
    model.queue.insert(model.queue.begin(), song);
    notify(reserveListLine());
}

void Machine::Impl::onReserveDelete(const std::string&, const std::vector<std::string>& words) {
    if (denyOutsideKaraoke()) return;
    int pos = 0;
    // Positions are zero-based. A number that parses but lies outside the queue gets bad-position,
    // distinct from bad-argument for a missing or unparsable value.
    if (words.size() < 2 || !parseIn(words[1], -1000000, 1000000, &pos)) {
        reply(kBadArgument);
        return;
    }
    if (pos < 0 || pos >= static_cast<int>(model.queue.size())) {
        reply(kBadPosition);
        return;
    }
    model.queue.erase(model.queue.begin() + pos);
    notify(reserveListLine());
}

void Machine::Impl::onReserveMove(const std::string&, const std::vector<std::string>& words) {
    if (denyOutsideKaraoke()) return;
    int from = 0, to = 0;
    if (words.size() < 3 || !parseIn(words[1], -1000000, 1000000, &from) ||
        !parseIn(words[2], -1000000, 1000000, &to)) {
        reply(kBadArgument);
        return;
    }
    int size = static_cast<int>(model.queue.size());
    // Both indices must refer to existing entries before the move.
    if (from < 0 || from >= size || to < 0 || to >= size) {
        reply(kBadPosition);
        return;
    }
    Song song = model.queue[from];
    model.queue.erase(model.queue.begin() + from);
    // The target index applies to the queue after removal. With A B C D, "reserve-move 0 3"
    // removes A to give B C D, then inserts at 3 to give B C D A.
    model.queue.insert(model.queue.begin() + to, song);
    notify(reserveListLine());
}

void Machine::Impl::onReserveModify(const std::string&, const std::vector<std::string>& words) {
    if (denyOutsideKaraoke()) return;
    int pos = 0;
    if (words.size() < 4 || !parseIn(words[1], -1000000, 1000000, &pos)) {
        reply(kBadArgument);
        return;
    }
    if (pos < 0 || pos >= static_cast<int>(model.queue.size())) {
        reply(kBadPosition);
        return;
    }
    Song& s = model.queue[pos];
    const std::string& field = words[2];
    const std::string& text = words[3];
    int value = 0;
    bool ok = true;
    if (field == "key") {
        ok = parseIn(text, -6, 6, &value) && (s.key = value, true);
    } else if (field == "tempo") {
        ok = parseIn(text, -7, 7, &value) && (s.tempo = value, true);
    } else if (field == "melody") {
        ok = parseIn(text, 0, 3, &value) && (s.melody = value, true);
    } else if (field == "lines") {
        // Any lines text other than "2" or "4" sets 0 instead of failing, so this branch always
        // succeeds.
        s.lines = text == "2" ? 1 : text == "4" ? 2 : 0;
    } else {
        ok = false;
    }
    if (!ok) {
        reply(kBadArgument);
        return;
    }
    notify(reserveListLine());
}

void Machine::Impl::onReserveClear(const std::string&, const std::vector<std::string>&) {
    if (denyOutsideKaraoke()) return;
    model.queue.clear();
    notify(reserveListLine());
}

// ---------------------------------------------------------------------------------------
// Microphone and volume

void Machine::Impl::onMicVolume(const std::string&, const std::vector<std::string>& words) {
    // parseIn writes straight into the model, and only on success.
    if (words.size() < 2 || !parseIn(words[1], -3, 3, &model.micVolume)) {
        reply(kBadArgument);
        return;
    }
    notify(micEffectLine());
}

void Machine::Impl::onMicEffect(const std::string&, const std::vector<std::string>& words) {
    bool known = false;
    if (words.size() >= 2) {
        // Scans every code. A missing argument leaves known false, so it gets bad-argument.
        for (const char* code : kEffectCodes) known = known || words[1] == code;
    }
    if (!known) {
        reply(kBadArgument);
        return;
    }
    model.micEffect = words[1];
    notify(micEffectLine());
}

void Machine::Impl::onMicEffectLevel(const std::string&, const std::vector<std::string>& words) {
    if (words.size() < 2 || !parseIn(words[1], 0, 100, &model.micEffectLevel)) {
        reply(kBadArgument);
        return;
    }
    notify(micEffectLine());
}

void Machine::Impl::onVolume(const std::string&, const std::vector<std::string>& words) {
    if (words.size() < 2 || !parseIn(words[1], 0, 100, &model.volume)) {
        reply(kBadArgument);
        return;
    }
    notify(volumeLine());
}

// ---------------------------------------------------------------------------------------
// Counter, top list, black list

void Machine::Impl::onCounter(const std::string&, const std::vector<std::string>&) {
    reply("counter " + std::to_string(model.counter));
}

void Machine::Impl::onTopList(const std::string&, const std::vector<std::string>&) { reply(topListLine()); }

void Machine::Impl::onBlacklistAdd(const std::string&, const std::vector<std::string>& words) {
    std::vector<std::uint32_t> numbers;
    // Every number is checked before any is added, so one bad word rejects the whole request and
    // changes nothing.
    for (std::size_t i = 1; i < words.size(); ++i) {
        int n = 0;
        if (!parseIn(words[i], 1, 999999999, &n)) {
            reply(kBadArgument);
            return;
        }
        numbers.push_back(static_cast<std::uint32_t>(n));
    }
    // Adding is silent and sends no reply or notification.
    for (std::uint32_t n : numbers) addToBlacklist(n);
}

void Machine::Impl::addToBlacklist(std::uint32_t number) {
    // The set filters repeats: adding 5 twice keeps one 5, and the list keeps first-added order.
    if (blacklistMembers.insert(number).second) model.blacklist.push_back(number);
}

// Taken as given, repeats included: a test may set up a list the machine itself would not make.
void Machine::Impl::replaceBlacklist(const std::vector<std::uint32_t>& numbers) {
    model.blacklist = numbers;
    // The set is rebuilt from the list so addToBlacklist's repeat check matches the new contents.
    blacklistMembers = std::unordered_set<std::uint32_t>(numbers.begin(), numbers.end());
}

void Machine::Impl::onBlacklistClear(const std::string&, const std::vector<std::string>&) {
    replaceBlacklist({});
}

void Machine::Impl::onBlacklistEnable(const std::string&, const std::vector<std::string>& words) {
    int flag = 0;
    if (words.size() < 2 || !parseIn(words[1], 0, 1, &flag)) {
        reply(kBadArgument);
        return;
    }
    // Only 0 or 1 is accepted. The change is not announced.
    model.blacklistEnabled = flag == 1;
}

void Machine::Impl::onBlacklistList(const std::string&, const std::vector<std::string>&) {
    reply(blacklistLine());
}

void Machine::Impl::onBlacklistState(const std::string&, const std::vector<std::string>&) {
    reply(std::string("blacklist-state ") + (model.blacklistEnabled ? "1" : "0"));
}

// ---------------------------------------------------------------------------------------
// Background music

void Machine::Impl::onBgaPlayUrl(const std::string& line, const std::vector<std::string>& words) {
    // The URL is taken from the raw line rather than from words, so blanks inside it survive. It
    // takes everything after the first occurrence of the command word, trimmed of blanks and tabs.
    std::string url = line.substr(line.find(words[0]) + words[0].size());
    std::size_t first = url.find_first_not_of(" \t");
    std::size_t last = url.find_last_not_of(" \t");
    url = first == std::string::npos ? std::string() : url.substr(first, last - first + 1);
    // One pair of surrounding double quotes is removed: "\"a b\"" becomes "a b". An argument that
    // is only "\"\"" becomes empty and is refused.
    if (url.size() >= 2 && url.front() == '"' && url.back() == '"') url = url.substr(1, url.size() - 2);
    if (url.empty()) {
        reply(kBadArgument);
        return;
    }
    model.bga.mode = BgaMode::Playing;
    model.bga.url = url;
    model.bga.position = 0;
    // The duration is unknown at start and stays 0 until set through setBga.
    model.bga.duration = 0;
    // Each accepted URL is queued in pendingHookUrls.
    pendingHookUrls.push_back(url);
    notify(bgaStateLine());
}

void Machine::Impl::onBgaPause(const std::string&, const std::vector<std::string>&) {
    // Pausing only affects playing audio, but the state line is sent even when nothing changed.
    if (model.bga.mode == BgaMode::Playing) model.bga.mode = BgaMode::Paused;
    notify(bgaStateLine());
}

void Machine::Impl::onBgaResume(const std::string&, const std::vector<std::string>&) {
    if (model.bga.mode == BgaMode::Paused) model.bga.mode = BgaMode::Playing;
    notify(bgaStateLine());
}

void Machine::Impl::onBgaStop(const std::string&, const std::vector<std::string>&) {
    int volume = model.bga.volume;
    // Resets the background state while keeping the volume.
    model.bga = Bga{};
    model.bga.volume = volume;
    // Counts every stop, even when nothing was playing.
    ++pendingStops;
    notify(bgaStateLine());
}

void Machine::Impl::onBgaVolume(const std::string&, const std::vector<std::string>& words) {
    int value = 0;
    if (words.size() < 2 || !parseIn(words[1], -1000000, 1000000, &value)) {
        reply(kBadArgument);
        return;
    }
    // Any parsed value is stored without range limits, and no notification is sent.
    model.bga.volume = value;
}

// ---------------------------------------------------------------------------------------
// Machine: the model's accessors

State Machine::state() const {
    // Each accessor below takes impl_->mu before touching the model. This one returns a copy taken
    // under the lock.
    std::lock_guard<std::mutex> lock(impl_->mu);
    return impl_->model;
}

void Machine::setPlayer(const Player& player, bool notify) {
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->model.player = player;
    // A song number of 0 is not recorded, so setting an empty player keeps the previous replay
    // target for player-play.
    if (player.song.num != 0) impl_->lastPlayed = player.song;
    // Each setter with a notify flag sends only the line for the part it changed, and only when
    // asked.
    if (notify) impl_->notify(impl_->playerStateLine());
}

void Machine::setQueue(const std::vector<Song>& queue, bool notify) {
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->model.queue = queue;
    if (notify) impl_->notify(impl_->reserveListLine());
}

void Machine::setVolume(int volume, bool notify) {
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->model.volume = volume;
    if (notify) impl_->notify(impl_->volumeLine());
}

void Machine::setMic(const std::string& effect, int micVolume, int effectLevel, bool notify) {
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->model.micEffect = effect;
    impl_->model.micVolume = micVolume;
    impl_->model.micEffectLevel = effectLevel;
    if (notify) impl_->notify(impl_->micEffectLine());
}

void Machine::setBga(const Bga& bga, bool notify) {
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->model.bga = bga;
    if (notify) impl_->notify(impl_->bgaStateLine());
}

void Machine::setBlacklist(const std::vector<std::uint32_t>& numbers) {
    std::lock_guard<std::mutex> lock(impl_->mu);
    // Repeats in the given list are kept as given.
    impl_->replaceBlacklist(numbers);
}

void Machine::setBlacklistEnabled(bool enabled) {
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->model.blacklistEnabled = enabled;
}

void Machine::setTopList(const std::vector<std::uint32_t>& numbers) {
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->model.topList = numbers;
}

void Machine::setCounter(int counter) {
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->model.counter = counter;
}

void Machine::setKaraokeMode(bool on) {
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->model.karaokeMode = on;
}

void Machine::setSnapshotOnSubscribe(bool on) {
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->options.snapshotOnSubscribe = on;
}

void Machine::setCatalogue(const std::map<std::uint32_t, SongInfo>& songs) {
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->catalogue = songs;
}

void Machine::advancePlayer(int seconds) {
    std::lock_guard<std::mutex> lock(impl_->mu);
    // This is checked before advancing because advanceLocked already sends player-state when a
    // song ends. The extra notification below goes out only for a progress step that does not end
    // the song, so no update is sent twice.
    bool ends = impl_->model.player.mode == PlayerMode::Running &&
                impl_->model.player.position + seconds >= impl_->model.player.duration;
    impl_->advanceLocked(seconds);
    if (!ends && seconds > 0) impl_->notify(impl_->playerStateLine());
}

void Machine::setBgaUrlHook(std::function<void(const std::string& url)> hook) {
    std::lock_guard<std::mutex> lock(impl_->mu);
    // Stored under the same lock as the model.
    impl_->bgaHook = std::move(hook);
}

void Machine::setBgaStopHook(std::function<void()> hook) {
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->bgaStopHook = std::move(hook);
}

void Machine::notifyAll() {
    std::lock_guard<std::mutex> lock(impl_->mu);
    // Sends the full snapshot whether or not a client has subscribed.
    impl_->sendSnapshot();
}

}  // namespace msim
