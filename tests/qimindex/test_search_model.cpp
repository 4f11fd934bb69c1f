// The search against a model of its rules written the slow, obvious way: every stored word in
// ordered maps, every near and prefix match found by comparing the query word with each stored
// word, scores in a map, the final order by a plain comparison sort. Random catalogues and
// queries must rank identically in the library, freshly built and read back from the cache.
#include "alternates.h"
#include "index_fixture.h"
#include "qimmediadb_internal.h"
#include "qimplatform.h"
#include "qimsearch.h"
#include "tstunicode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using qimtest::IndexTest;
using qimtest::Row;
using V = std::vector<int>;

// Word queries find the songs numbered 0 .. 2^24 - 1: the search's song sets grow with the table's
// highest number up to that size. Negative numbers are never found by words.
constexpr uint32_t kWordLimit = 1u << 24;
constexpr uint32_t kExact = 0x800000, kExactLyrics = 0x400000, kNear = 0x200000, kNearLyrics = 0x100000;

std::vector<int32_t> code_points(const std::string &word)
{
    std::vector<int32_t> out;
    const char *p = word.c_str();
    for (int32_t c; (c = tst_utf8_next(&p)) != 0;)
        out.push_back(c);
    return out;
}

// Words of a text as the index splits them: all of them, or the first nine.
std::vector<std::string> words_of(const std::string &text, bool first_nine)
{
    text_buf_t buf = {};
    std::vector<std::string> out;
    if (first_nine) {
        const char *w[TEXT_TOKENS_MAX + 1];
        EXPECT_GE(text_tokens(&buf, text.c_str(), w), 0);
        for (int i = 0; w[i]; ++i)
            out.emplace_back(w[i]);
    } else {
        EXPECT_GE(text_split(&buf, text.c_str()), 0);
        for (const char *w = text_first_word(&buf); w; w = text_next_word(&buf, w))
            out.emplace_back(w);
    }
    text_buf_free(&buf);
    return out;
}

std::string upper(const std::string &text)
{
    text_buf_t buf = {};
    EXPECT_EQ(platform_utf8_toupper(&buf, text.c_str()), 0);
    std::string out = buf.data ? buf.data : "";
    text_buf_free(&buf);
    return out;
}

class Model {
public:
    Model(const std::vector<Row> &rows, const std::string &alternates_file)
    {
        songs_ = rows;
        // Sorting by number makes find and the duplicate listing at 121 return the lowest numbers
        // first, and it gives the empty query's stable_sort a number order among equal artist and
        // title.
        std::sort(songs_.begin(), songs_.end(), [](const Row &a, const Row &b) { return a.num < b.num; });
        alternates_t *alt = nullptr;
        // With an empty path alt stays null, and alternates_lookup on it must still return 0 and
        // leave the list null, so no alternate words are added.
        if (!alternates_file.empty()) {
            EXPECT_EQ(alternates_load(alternates_file.c_str(), &alt), 0);
        }
        for (const Row &s : songs_) {
            uint32_t num = static_cast<uint32_t>(s.num);
            // Movie words go under the title tag, so a title search also finds a song by the words
            // of its movie.
            add(kTitle, num, upper(s.title));
            add(kArtist, num, upper(s.artist));
            add(kTitle, num, upper(s.movie));
            if (s.lyrics)
                add(kLyrics, num, upper(*s.lyrics));
            // Alternates are looked up only for the first nine words of the artist, and each
            // alternate is added as an artist word after being split again by add.
            for (const std::string &w : words_of(upper(s.artist), true)) {
                const char **list = nullptr;
                EXPECT_EQ(alternates_lookup(alt, w.c_str(), &list), 0);
                for (int k = 0; list && list[k]; ++k)
                    add(kArtist, num, list[k]);
                std::free(list);
            }
        }
        alternates_free(&alt);
    }

    // Mirrors the search's three branches: empty text lists songs, text that parses as a known
    // number lists that song, and anything else is a word query.
    V search(const std::string &text, uint32_t flags) const
    {
        V out;
        // Only the truly empty string takes this branch; " " and "?!" reach word_query, split into
        // no words and return an empty list.
        if (text.empty()) {
            std::vector<const Row *> kept;
            for (const Row &s : songs_)
                if (!filtered(s, flags))
                    kept.push_back(&s);
            // stable_sort keeps songs with equal artist and title in number order, the order
            // songs_ already has.
            std::stable_sort(kept.begin(), kept.end(), [](const Row *a, const Row *b) {
                int c = utf8_strcmp(a->artist.c_str(), b->artist.c_str());
                return c != 0 ? c < 0 : utf8_strcmp(a->title.c_str(), b->title.c_str()) < 0;
            });
            for (const Row *s : kept)
                out.push_back(s->num);
            return out;
        }
        int32_t num;
        // A number that names no song, or a blacklisted one, falls through to the word query, so
        // its digits are then searched as words.
        if (number(text, &num)) {
            const Row *song = find(num);
            // Lists up to 10 songs whose stored title and artist equal the named song's, itself
            // included, in number order; the type and genre filters are not applied on this path.
            if (song && !(blacklist_on && blacklist.count(num))) {
                for (const Row &s : songs_)
                    if (out.size() < 10 && s.title == song->title && s.artist == song->artist)
                        out.push_back(s.num);
                return out;
            }
        }
        return word_query(text, flags);
    }

    // Consulted only while blacklist_on is set, both here and in filtered.
    std::set<int32_t> blacklist;
    bool blacklist_on = false;

private:
    enum { kTitle, kArtist, kLyrics };

    // Each word keeps its code points from its first insertion; repeated words only add the song
    // number to the set.
    void add(int tag, uint32_t num, const std::string &text)
    {
        for (const std::string &w : words_of(text, false)) {
            Word &word = tags_[tag][w];
            if (word.chars.empty())
                word.chars = code_points(w);
            word.songs.insert(num);
        }
    }

    const Row *find(int32_t num) const
    {
        for (const Row &s : songs_)
            if (s.num == num)
                return &s;
        return nullptr;
    }

    // strtoll skips leading whitespace, so " 12" parses while "12 " does not, since end then
    // points at the space; "007" gives 7, and "-5" gives -5, which is accepted.
    static bool number(const std::string &text, int32_t *num)
    {
        char *end;
        errno = 0;
        long long v = std::strtoll(text.c_str(), &end, 10);
        // Zero, empty text, trailing characters, overflow and values outside int32 are all treated
        // as words.
        if (errno != 0 || *end != '\0' || end == text.c_str() || v == 0 || v < INT32_MIN || v > INT32_MAX)
            return false;
        *num = static_cast<int32_t>(v);
        return true;
    }

    // A song is dropped when blacklisted, when its type shares no bit with the requested types
    // (live 1, MIDI 2, lossless 4), or when the genre mask is not the full 0xFFF and misses the
    // song's genre bits.
    bool filtered(const Row &s, uint32_t flags) const
    {
        if (blacklist_on && blacklist.count(s.num))
            return true;
        int types = ((flags & QIM_SEARCH_LIVE) ? 1 : 0) | ((flags & QIM_SEARCH_MIDI) ? 2 : 0) |
                    ((flags & QIM_SEARCH_LOSSLESS) ? 4 : 0);
        if ((s.type & types) == 0)
            return true;
        // The low 12 bits of flags are the genre mask, and 0xFFF keeps every song whatever its
        // genre.
        uint32_t g = flags & 0xFFF;
        return g != 0xFFF && (static_cast<uint32_t>(s.genre) & g) == 0;
    }

    // Differing places, each character one word has beyond the other's end counting as one.
    static size_t distance(const std::vector<int32_t> &a, const std::vector<int32_t> &b)
    {
        // This is not an edit distance: "LOVE" against "LOVO" gives 1 and against "LOV" gives 1,
        // but "LOVE" against "OLOVE" gives 5, because the inserted letter shifts every later
        // place.
        size_t n = std::min(a.size(), b.size()), d = std::max(a.size(), b.size()) - n;
        for (size_t i = 0; i < n; ++i)
            d += a[i] != b[i];
        return d;
    }

    void collect(const std::set<uint32_t> &set, uint32_t score, std::set<uint32_t> &mark,
                 std::map<uint32_t, uint32_t> &scores) const
    {
        // Songs numbered from 2^24 upward, and negative numbers that wrap to values above it,
        // still get scores but are never marked, so no word query can return them.
        for (uint32_t num : set) {
            if (num < kWordLimit)
                mark.insert(num);
            // Using operator[] starts a song that has no score yet at 0.
            uint32_t old = scores[num];
            // Two exact non-lyrics hits carry into bit 24, so bits 23 and up count them in binary:
            // one hit gives 0x800000, two give 0x1000000 and three give 0x1800000; at each carry
            // the near and lyrics bits below 23 are cleared, so kExact|kNear plus kExact gives
            // 0x1000000.
            scores[num] = (old & kExact) && (score & kExact) ? ((old | score) & 0xFF800000u) + kExact : old | score;
        }
    }

    void word_in_tag(int tag, const std::string &word, std::set<uint32_t> &mark,
                     std::map<uint32_t, uint32_t> &scores) const
    {
        bool lyrics = tag == kLyrics;
        // An exact word in a tag stops the near and prefix scan for that tag, so only the exact
        // bit is added there.
        auto exact = tags_[tag].find(word);
        if (exact != tags_[tag].end()) {
            collect(exact->second.songs, lyrics ? kExactLyrics : kExact, mark, scores);
            return;
        }
        std::vector<int32_t> key = code_points(word);
        size_t len = key.size();
        // The allowed distance grows with the query's length: 1 or 2 code points allow 0, 3 allows
        // 0, 8 allows 2, and 12 or more allow 3.
        size_t d = len < 3 ? 0 : std::min<size_t>(3, len / 4);
        for (const auto &entry : tags_[tag]) {
            const std::vector<int32_t> &other = entry.second.chars;
            bool near = distance(key, other) <= d;
            // A prefix match needs a query of at least 3 code points that is equal to the
            // beginning of a longer stored word; an equal word was already found as exact.
            bool prefix = len >= 3 && other.size() >= len && std::equal(key.begin(), key.end(), other.begin());
            // Every near or prefix word in the tag adds the same bit, so several near words in one
            // song score no more than one.
            if (near || prefix)
                collect(entry.second.songs, lyrics ? kNearLyrics : kNear, mark, scores);
        }
    }

    // Each query word scores songs in every selected tag; the matched set is then narrowed to the
    // songs that every word hit, with no tag selected giving an empty result.
    V word_query(const std::string &text, uint32_t flags) const
    {
        std::vector<int> tags;
        if (flags & QIM_SEARCH_TITLE)
            tags.push_back(kTitle);
        if (flags & QIM_SEARCH_ARTIST)
            tags.push_back(kArtist);
        if (flags & QIM_SEARCH_TEXT)
            tags.push_back(kLyrics);
        // Only the first nine words take part, as in the artist alternates.
        std::vector<std::string> words = words_of(text, true);
        std::set<uint32_t> matched;
        std::map<uint32_t, uint32_t> scores;
        // Scores build up for every song any word hits, even one later dropped from matched; only
        // matched songs are read at 251.
        for (size_t k = 0; k < words.size(); ++k) {
            std::set<uint32_t> hits;
            for (int tag : tags)
                word_in_tag(tag, words[k], hits, scores);
            // The first word's hits seed the set, so a one-word query keeps them whole, even when
            // they are empty.
            if (k == 0) {
                matched = hits;
                continue;
            }
            std::set<uint32_t> both;
            for (uint32_t n : matched)
                if (hits.count(n))
                    both.insert(n);
            // Only the last word may be dropped, and only when it would leave nothing.
            if (!(k + 1 == words.size() && both.empty()))
                matched = both;
        }
        struct Hit {
            uint32_t score;
            const Row *song;
        };
        std::vector<Hit> hits;
        for (uint32_t n : matched) {
            const Row *s = find(static_cast<int32_t>(n));
            if (s && !filtered(*s, flags))
                hits.push_back({scores[n] >> 20, s});
        }
        // Results are ordered by higher score first, then by stored title in code-point order,
        // then by lower number, so no two distinct songs tie.
        std::sort(hits.begin(), hits.end(), [](const Hit &a, const Hit &b) {
            if (a.score != b.score)
                return a.score > b.score;
            int c = utf8_strcmp(a.song->title.c_str(), b.song->title.c_str());
            return c != 0 ? c < 0 : a.song->num < b.song->num;
        });
        V out;
        for (const Hit &h : hits)
            out.push_back(h.song->num);
        return out;
    }

    struct Word {
        std::vector<int32_t> chars;
        std::set<uint32_t> songs;
    };
    std::vector<Row> songs_;
    // Indexed by kTitle, kArtist and kLyrics, each mapping a word to its code points and song
    // numbers.
    std::map<std::string, Word> tags_[3];
};

// --- random catalogues and queries -----------------------------------------------------------

class Random {
public:
    explicit Random(uint32_t seed) : rng_(seed) {}

    // Callers pass n of at least 1; the result lies in 0 .. n-1.
    size_t below(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }
    bool chance(int percent) { return below(100) < static_cast<size_t>(percent); }

    // Words of few letters, so that near and prefix matches are common; some in lower case.
    std::string word()
    {
        // Mixes ASCII, Cyrillic, lower case and a lone lead byte, which the splitter re-encodes,
        // so folding and broken input reach the index.
        static const char *syllables[] = {"LO", "VE", "LA", "RA", "IN", "A", "O", "NE", "MA", "RI",
                                          "ЛЮ", "БО", "ВЬ", "ЁЖ", "lo", "ve", "ß", "ÉT", "é", "DA", "\xD0"};
        std::string w;
        for (size_t n = 1 + below(5); n > 0; --n)
            w += syllables[below(sizeof syllables / sizeof *syllables)];
        return w;
    }

    std::string text(size_t max_words)
    {
        // Spaces are listed several times so they come up more often; "'" is removed by
        // normalisation, so it joins the two words beside it into one.
        static const char *separators[] = {" ", " ", " ", ", ", "-", " (", ") ", "/", "'", "! "};
        std::string t;
        // From 0 to max_words words, so a title, artist or lyric can be empty.
        for (size_t n = below(max_words + 1); n > 0; --n) {
            if (!t.empty())
                t += separators[below(sizeof separators / sizeof *separators)];
            t += word();
        }
        return t;
    }

    // A query word near a stored one: a letter changed, added or removed, or only its beginning.
    std::string vary(const std::string &word)
    {
        std::vector<int32_t> cps = code_points(word);
        if (cps.empty())
            return word;
        // Cases 0 to 2 change, insert or remove one code point, case 3 keeps a prefix of 1 to n
        // code points, and case 4 leaves the word unchanged.
        switch (below(5)) {
        case 0:
            cps[below(cps.size())] = 'X';
            break;
        case 1:
            cps.insert(cps.begin() + static_cast<long>(below(cps.size() + 1)), 'O');
            break;
        case 2:
            cps.erase(cps.begin() + static_cast<long>(below(cps.size())));
            break;
        case 3:
            cps.resize(1 + below(cps.size()));
            break;
        default:
            break;
        }
        // Room for four bytes per code point, the most tst_utf8_put writes, plus one; the string
        // is then cut to the bytes actually written.
        std::string out(4 * cps.size() + 1, '\0');
        char *p = &out[0];
        for (int32_t c : cps)
            tst_utf8_put(&p, c);
        out.resize(static_cast<size_t>(p - out.data()));
        return out;
    }

private:
    std::mt19937 rng_;
};

// With beyond, one song is numbered from 2^24 on, which makes the search's sets as large as they
// get; without, the highest is a six-digit number.
std::vector<Row> random_catalogue(Random &r, size_t songs, bool beyond)
{
    // 40 titles shared by 250 and more songs give many songs with the same title and artist for
    // the number query's listing.
    std::vector<std::string> titles, artists;
    for (int i = 0; i < 40; ++i)
        titles.push_back(r.text(3));
    // Some artists share their name with a title: one word then matches twice exactly.
    for (int i = 0; i < 25; ++i)
        artists.push_back(r.chance(30) ? titles[r.below(titles.size())] : r.text(3));
    std::set<int> numbers;
    // The loop needs songs to be at most 3000, the count of numbers it can draw.
    while (numbers.size() < songs)
        numbers.insert(1 + static_cast<int>(r.below(3000)));
    // 262144 is 2^18, the size that BITSET_SONG_BITS_MIN gives a bit set.
    numbers.insert(262144 + static_cast<int>(r.below(1000)));   // just past the least size of the sets
    numbers.insert(300000 + static_cast<int>(r.below(700000))); // six digits, as machines number songs
    if (beyond)
        numbers.insert(16777216 + static_cast<int>(r.below(1000))); // never found by words
    numbers.insert(-1 - static_cast<int>(r.below(1000)));           // likewise
    std::vector<Row> rows;
    for (int num : numbers) {
        Row row{num, titles[r.below(titles.size())]};
        row.artist = artists[r.below(artists.size())];
        if (r.chance(20))
            row.movie = r.text(2);
        // A type from 1 to 7 always sets at least one type bit, and the genre is a single one of
        // the 12 mask bits.
        row.type = 1 + static_cast<int>(r.below(7));
        row.genre = 1 << r.below(12);
        if (r.chance(70))
            row.lyrics = r.text(12);
        rows.push_back(row);
    }
    return rows;
}

// Queries come from stored words, whole or varied, from random words and from song numbers, so
// exact, near, prefix and number matches all occur.
std::vector<std::string> random_queries(Random &r, const std::vector<Row> &rows, size_t count)
{
    std::vector<std::string> stored;
    for (const Row &row : rows)
        for (const std::string *text : {&row.title, &row.artist, &row.movie})
            for (const std::string &w : words_of(upper(*text), false))
                stored.push_back(w);
    // Three fixed queries: the empty listing and two texts that split into no words.
    std::vector<std::string> out = {"", " ", "?!"};
    while (out.size() < count) {
        const Row &song = rows[r.below(rows.size())];
        if (r.chance(5)) {
            // Takes in the negative and the 2^24 songs, which the number path can find though
            // words cannot.
            out.push_back(std::to_string(song.num));
            continue;
        }
        // Half the queries take their words from one song, so that several words meet in it.
        std::vector<std::string> own;
        for (const std::string *text : {&song.title, &song.artist, &song.movie})
            for (const std::string &w : words_of(upper(*text), false))
                own.push_back(w);
        if (song.lyrics)
            for (const std::string &w : words_of(upper(*song.lyrics), false))
                own.push_back(w);
        bool one_song = !own.empty() && r.chance(50);
        std::string q;
        // Usually 1 to 4 words, and up to 10 in a tenth of queries, so queries past the ninth word
        // are also tried.
        for (size_t n = 1 + r.below(r.chance(10) ? 10 : 4); n > 0; --n) {
            if (!q.empty())
                q += ' ';
            // Reads as: a tenth are random words, and of the rest the song's own words when
            // one_song is set, else any stored word.
            std::string w = r.chance(10) ? upper(r.word())
                            : one_song   ? own[r.below(own.size())]
                                         : stored[r.below(stored.size())];
            q += r.chance(30) ? r.vary(w) : w;
        }
        out.push_back(q);
    }
    return out;
}

class SearchModel : public IndexTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(SearchModel, RandomCatalogueRanksAsTheRulesSay)
{
    const uint32_t tags = QIM_SEARCH_TITLE | QIM_SEARCH_ARTIST | QIM_SEARCH_TEXT;
    // 0x0F3 admits only genre bits 0, 1, 4, 5, 6 and 7, so songs of other genres are filtered out.
    const uint32_t flag_sets[] = {
        QIM_SEARCH_ALL,
        QIM_SEARCH_TITLE | 0xFFF | QIM_SEARCH_LIVE | QIM_SEARCH_MIDI | QIM_SEARCH_LOSSLESS,
        QIM_SEARCH_ARTIST | QIM_SEARCH_TEXT | 0xFFF | QIM_SEARCH_MIDI,
        tags | 0x0F3 | QIM_SEARCH_LIVE | QIM_SEARCH_LOSSLESS,
        QIM_SEARCH_TEXT | 0xFFF | QIM_SEARCH_LIVE | QIM_SEARCH_MIDI | QIM_SEARCH_LOSSLESS,
    };
    const uint32_t seed = GetParam();
    Random r(seed);
    // Even seeds add the song numbered from 2^24.
    std::vector<Row> rows = random_catalogue(r, 250, seed % 2 == 0);
    make_db(rows);
    std::string alternates;
    // 15 lines of three upper-cased random words each, separated by spaces.
    for (int i = 0; i < 15; ++i)
        alternates += upper(r.word()) + " " + upper(r.word()) + " " + upper(r.word()) + "\n";
    make_alternates(alternates);
    Model model(rows, alt_path());
    // The built index is saved to the cache, then loaded is opened from it, and it must report
    // that no indexing is needed, so its answers come from the saved index.
    qim_mediadb_t *built = open_built(true);
    ASSERT_NE(built, nullptr);
    ASSERT_EQ(qim_mediadb_save_index(built, cache_path().c_str()), 0);
    qim_mediadb_t *loaded = open(true);
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(qim_mediadb_needs_indexing(loaded), 0);

    std::vector<std::string> queries = random_queries(r, rows, 300);
    // Counts queries with at least three results, whose order the ranking alone decides.
    size_t ranked = 0; // queries whose result orders several songs
    // The same queries run twice: first with no blacklist, then with about a fifth of the songs
    // blacklisted in the model and in both databases.
    for (int blacklist = 0; blacklist < 2; ++blacklist) {
        if (blacklist) {
            for (const Row &row : rows)
                if (r.chance(20)) {
                    model.blacklist.insert(row.num);
                    ASSERT_EQ(qim_mediadb_blacklist_add(built, row.num), 0);
                    ASSERT_EQ(qim_mediadb_blacklist_add(loaded, row.num), 0);
                }
            model.blacklist_on = true;
            qim_mediadb_blacklist_enable(built, 1);
            qim_mediadb_blacklist_enable(loaded, 1);
        }
        for (const std::string &q : queries) {
            // The flags are drawn from the same generator, so each seed repeats the same pairs of
            // query and flags.
            uint32_t flags = flag_sets[r.below(sizeof flag_sets / sizeof *flag_sets)];
            V expected = model.search(q, flags);
            ranked += expected.size() >= 3;
            // Both databases must match the model exactly, order included.
            ASSERT_EQ(qimtest::search(built, q, flags), expected) << "seed " << seed << " query '" << q
                                                                 << "' flags " << std::hex << flags;
            ASSERT_EQ(qimtest::search(loaded, q, flags), expected) << "seed " << seed << " query '" << q
                                                                  << "' read back, flags " << std::hex << flags;
        }
    }
    // The queries must exercise the ranking, not agree on empty lists.
    EXPECT_GT(ranked, queries.size() / 4);
}

INSTANTIATE_TEST_SUITE_P(Seeds, SearchModel, ::testing::Values(1u, 2u, 3u, 4u));

// The sort of a word query's keys, on lists long enough for its byte passes: keys that share
// most of their bytes, as scores and title ranks do.
TEST(SearchSort, AgreesWithAComparisonSort)
{
    std::mt19937_64 rng(77);
    for (size_t n : {0, 1, 2, 63, 64, 65, 1000, 100000}) {
        std::vector<uint64_t> keys(n), scratch(n);
        for (uint64_t &k : keys)
            k = (rng() % 8) << 52 | (rng() % 3) << 32 | (rng() % 70000);
        std::vector<uint64_t> expected = keys;
        std::sort(expected.begin(), expected.end());
        // Sorts the keys in place, using scratch, which has the same length, as working space.
        search_sort_u64(keys.data(), scratch.data(), n);
        EXPECT_EQ(keys, expected) << n;
    }
}

} // namespace
