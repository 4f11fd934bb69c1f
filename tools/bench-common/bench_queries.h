// The generated catalogue of the application benchmarks, kept in the work folder for later
// runs, and the query mix picked from the catalogue itself.
#pragma once

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_options.h"
#include "catalogue_gen.h"

namespace benchopts {

// One entry of the query mix: a label such as "rare word" and the text to search for. pickQueries
// drops every entry whose text came out empty.
struct Query {
    QString name;
    QString text;
};

// Nearest-rank percentile over a sorted copy: index floor(p·n), capped at the last element.
// Example: ten figures with p = 0.99 give index 9 (9.9 truncated), the largest; p = 0.5 gives
// index 5, the sixth smallest. An empty list gives 0.
inline double percentile(std::vector<double> figures, double p)
{
    if (figures.empty())
        return 0;
    std::sort(figures.begin(), figures.end());
    // The cap keeps p = 1.0 in range, since floor(1.0·n) would be one past the end.
    const size_t at = std::min(figures.size() - 1, static_cast<size_t>(p * static_cast<double>(figures.size())));
    return figures[at];
}

// Sets database and alternates to <work>/songs-<N>.db and .alt. It reuses them as they are when
// both already exist, without looking inside. Otherwise it generates them with only the song count
// set. Returns false, after printing the generator's error after the tool name, when generation
// fails.
inline bool prepareCatalogue(const char *tool, const Options &o, std::string &database, std::string &alternates)
{
    const std::string stem = (std::filesystem::path(o.work) / ("songs-" + std::to_string(o.songs))).string();
    database = stem + ".db";
    alternates = stem + ".alt";
    // Both files must be present. If only one of them is there, both are generated again.
    if (std::filesystem::exists(database) && std::filesystem::exists(alternates))
        return true;
    std::fprintf(stderr, "generating %u songs in %s\n", o.songs, o.work.c_str());
    catalogue_gen::Options g;
    g.songs = o.songs;
    std::string error;
    if (!catalogue_gen::generate(g, database, alternates, &error)) {
        std::fprintf(stderr, "%s: %s\n", tool, error.c_str());
        return false;
    }
    return true;
}

// Splits UTF-8 text into upper-cased words at every run of non-word characters. The Unicode option
// lets Cyrillic letters count as word characters. Example: "don't stop" gives DON, T, STOP. Null
// text gives an empty list. The pattern is static, so it is compiled once and shared by every
// call.
inline QStringList wordsOf(const char *text)
{
    static const QRegularExpression separators(QStringLiteral("[^\\w]+"),
                                               QRegularExpression::UseUnicodePropertiesOption);
    return QString::fromUtf8(text ? text : "").toUpper().split(separators, Qt::SkipEmptyParts);
}

// Only the letters A to Z pass, so digits, accented letters and lower case all fail. Callers apply
// it to words wordsOf has already upper-cased.
inline bool isLatin(const QString &word)
{
    return !word.isEmpty() && std::all_of(word.begin(), word.end(), [](QChar c) {
        return c >= QLatin1Char('A') && c <= QLatin1Char('Z');
    });
}

// Only the first character's script decides; the rest of the word is not looked at.
inline bool isCyrillic(const QString &word)
{
    return !word.isEmpty() && word.at(0).script() == QChar::Script_Cyrillic;
}

using Statement = std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt *)>;

// The returned Statement finalizes the statement when it goes out of scope. If preparing fails it
// holds null, which is why the loops below test it before stepping.
inline Statement prepare(sqlite3 *db, const char *sql)
{
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
    return Statement(st, sqlite3_finalize);
}

// The same kinds of query as the index benchmark, picked from the catalogue itself.
inline std::vector<Query> pickQueries(const std::string &database)
{
    // Even a failed open can leave a handle, so it is closed before returning an empty mix.
    sqlite3 *raw = nullptr;
    if (sqlite3_open_v2(database.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(raw);
        return {};
    }
    // From here the handle closes itself on every return path.
    std::unique_ptr<sqlite3, int (*)(sqlite3 *)> db(raw, sqlite3_close);

    // An ordered map, so the words enter the ranking in ascending order. That is what makes the
    // stable sort's ties deterministic.
    std::map<QString, int> frequency;
    QString fiveWords;
    // The sample is always the first 3000 lyrics by num, so the picks come from the start of the
    // catalogue only.
    Statement lyrics = prepare(db.get(), "SELECT lyrics FROM media_lyrics WHERE lyrics IS NOT NULL ORDER BY num LIMIT 3000");
    while (lyrics && sqlite3_step(lyrics.get()) == SQLITE_ROW) {
        const QStringList words = wordsOf(reinterpret_cast<const char *>(sqlite3_column_text(lyrics.get(), 0)));
        for (const QString &w : words)
            ++frequency[w];
        // Taken from the first lyric with at least 15 words: its 11th to 15th words (indexes 10 to
        // 14), joined by spaces.
        if (fiveWords.isEmpty() && words.size() >= 15)
            fiveWords = words.mid(10, 5).join(QLatin1Char(' '));
    }
    std::vector<std::pair<QString, int>> ranked(frequency.begin(), frequency.end());
    // Sorts by descending count. Words with equal counts keep the map's ascending order, because
    // the sort is stable.
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
    // Returns the first word in rank order that passes keep, or an empty string when none does.
    const auto first = [&](auto keep) {
        for (const auto &r : ranked)
            if (keep(r.first))
                return r.first;
        return QString();
    };
    // The most frequent Latin word of at least four letters.
    const QString common = first([](const QString &w) { return isLatin(w) && w.size() >= 4; });
    QString rare;
    // Scans from the least frequent end: the rarest Latin word of at least five letters. Among
    // ties, the last one alphabetically.
    for (auto it = ranked.rbegin(); it != ranked.rend() && rare.isEmpty(); ++it)
        if (isLatin(it->first) && it->first.size() >= 5)
            rare = it->first;
    QString typo = first([](const QString &w) { return isLatin(w) && w.size() >= 8; });
    // Swaps the middle letter for X, or for Y when it already is X. Example: BEAUTIFUL has 9
    // letters, so index 4 (T) changes, giving BEAUXIFUL.
    if (!typo.isEmpty())
        typo[typo.size() / 2] = typo[typo.size() / 2] == QLatin1Char('X') ? QLatin1Char('Y') : QLatin1Char('X');
    // size() counts UTF-16 units. Cyrillic letters take one unit each, so this means at least four
    // letters.
    const QString cyrillic = first([](const QString &w) { return isCyrillic(w) && w.size() >= 4; });

    QString twoWords;
    QString artist;
    std::vector<int> numbers;
    Statement songs = prepare(db.get(), "SELECT num, title, artist FROM media_info ORDER BY num");
    while (songs && sqlite3_step(songs.get()) == SQLITE_ROW) {
        // Every num is collected, in ascending order, for the middle pick below.
        numbers.push_back(sqlite3_column_int(songs.get(), 0));
        const QStringList title = wordsOf(reinterpret_cast<const char *>(sqlite3_column_text(songs.get(), 1)));
        const QStringList singer = wordsOf(reinterpret_cast<const char *>(sqlite3_column_text(songs.get(), 2)));
        // Takes the first title with at least three words whose first two are Latin words of three
        // or more letters. Only those two words are kept.
        if (twoWords.isEmpty() && title.size() >= 3 && isLatin(title[0]) && isLatin(title[1])
            && title[0].size() >= 3 && title[1].size() >= 3)
            twoWords = title[0] + QLatin1Char(' ') + title[1];
        // Takes the surname-like second word of the first two-word artist name, when that word is
        // Latin and has at least five letters.
        if (artist.isEmpty() && singer.size() == 2 && isLatin(singer[1]) && singer[1].size() >= 5)
            artist = singer[1];
    }
    // The num at the middle position. Example: with five songs this is index 2, the third
    // smallest.
    const QString number = numbers.empty() ? QString() : QString::number(numbers[numbers.size() / 2]);

    // The prefix query is cut from common, so it is empty whenever common is.
    std::vector<Query> queries = {
        {"common word", common},         {"rare word", rare},     {"3-letter prefix", common.left(3)},
        {"typo in a long word", typo},   {"two words", twoWords}, {"five words", fiveWords},
        {"Cyrillic word", cyrillic},     {"Latin artist", artist}, {"number", number},
    };
    // Empty texts are removed. The mix can therefore be shorter than nine entries, and a query's
    // position in it is not fixed.
    queries.erase(std::remove_if(queries.begin(), queries.end(), [](const Query &q) { return q.text.isEmpty(); }),
                  queries.end());
    return queries;
}

} // namespace benchopts
