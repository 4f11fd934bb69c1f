// KarCtrl: the black list, the top list and the song search with keyboard-layout re-typing.
#include "karctrl.h"

#include <QDebug>
#include <QElapsedTimer>

#include <unordered_set>

#include "qim_api.h"
#include "songmodel.h"

namespace {

constexpr uint kSortByArtist = 4;
constexpr uint kSortByTitle = 8;

QByteArray searchText(const QString &text)
{
    return text.toUpper().toUtf8();
}

int resultCount(const MediaDB::SearchResult &result)
{
    return result ? static_cast<int>(result.get()[0]) : 0;
}

} // namespace

// --- black list --------------------------------------------------------------------------

void KarCtrl::blacklistAdd(int num)
{
    if (!beginBlackListEdit("add"))
        return;
    const std::vector<int> listed = m_blacklistModel->numbers();
    if (std::find(listed.begin(), listed.end(), num) == listed.end())
        m_blacklistModel->appendNumbers({num});
    m_fullModel->removeNumber(num);
    commitBlackList();
}

void KarCtrl::blacklistRemove(int num)
{
    if (!beginBlackListEdit("remove"))
        return;
    m_blacklistModel->removeNumber(num);
    commitBlackList();
    repeatSearch();
}

void KarCtrl::blacklistClear()
{
    if (!beginBlackListEdit("clear"))
        return;
    m_blacklistModel->clear();
    commitBlackList();
    repeatSearch();
}

void KarCtrl::blacklistAddSearchResult()
{
    if (!beginBlackListEdit("add of the search result"))
        return;
    const std::vector<int> results = m_fullModel->numbers();
    const std::vector<int> listed = m_blacklistModel->numbers();
    std::unordered_set<int> seen(listed.begin(), listed.end());
    std::vector<int> added;
    for (int num : results) {
        if (seen.insert(num).second)
            added.push_back(num);
    }
    m_blacklistModel->appendNumbers(added);
    commitBlackList();
    m_fullModel->clear();
    emit searchResultChanged(0, static_cast<int>(results.size()));
}

void KarCtrl::blacklistSort(uint flags)
{
    if (flags & kSortByArtist)
        m_blacklistModel->setSortMode(SongModel::ByArtist);
    else if (flags & kSortByTitle)
        m_blacklistModel->setSortMode(SongModel::ByTitle);
    else
        m_blacklistModel->setSortMode(SongModel::ByNumber);
}

void KarCtrl::blacklistSort()
{
    blacklistSort(0);
}

bool KarCtrl::blackListState()
{
    return m_blackListState;
}

void KarCtrl::setBlackListState(bool enabled)
{
    if (enabled == m_blackListState)
        return;
    sent("blacklistEnable", m_deviceControl->blacklistEnable(enabled));
    sent("requestBlacklistState", m_deviceControl->requestBlacklistState());
}

// The black list is the machine's: an edit it was not told of would come back at the next
// connection. So the list is emptied on the machine first, and only when that line went out is
// the edit made here and sent. Only a connected link counts: while the link is being opened
// the lists here are about to be emptied and filled again from the machine.
bool KarCtrl::beginBlackListEdit(const char *edit)
{
    QString why;
    if (m_deviceControl->connectionState() != QIM_API_STATE_CONNECTED) {
        why = QStringLiteral("the machine is not connected");
    } else {
        const int result = m_deviceControl->blacklistClear();
        if (result == 0)
            return true;
        why = QStringLiteral("the command could not be sent (%1, %2)")
                  .arg(QString::fromUtf8(qim_api_strerror(result)))
                  .arg(result);
    }
    qWarning().noquote() << QStringLiteral("black list %1 not made, the list stays as it was: %2")
                                .arg(QString::fromLatin1(edit), why);
    return false;
}

// The machine takes the whole list every time; the top list depends on it and comes again.
void KarCtrl::commitBlackList()
{
    const std::vector<int> numbers = m_blacklistModel->numbers();
    const int result = m_deviceControl->blacklistAdd(numbers);
    if (result != 0)
        qWarning() << "black list not sent to the machine:" << qim_api_strerror(result) << result;
    m_mediaDb->setBlackList(numbers);
    m_mediaDb->setBlackListEnabled(m_blackListState);
    sent("requestTopList", m_deviceControl->requestTopList());
}

// The machine answers "blacklist-state" right after the list, usually in the same read: the
// list alone may switch filtering on only for the switch to turn it off again. So the search
// is repeated once the answers that came together are all handled, and only when the songs it
// leaves out are not those the list was made without.
void KarCtrl::onBlackListChanged(std::vector<int> numbers)
{
    m_blacklistModel->setNumbers(numbers);
    m_mediaDb->setBlackList(numbers);
    m_mediaDb->setBlackListEnabled(!numbers.empty());
    if (m_filterCheckQueued)
        return;
    m_filterCheckQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_filterCheckQueued = false;
            repeatSearchForBlackList();
        },
        Qt::QueuedConnection);
}

void KarCtrl::onBlackListStateChanged(bool enabled)
{
    m_blackListState = enabled;
    m_mediaDb->setBlackListEnabled(enabled);
    repeatSearchForBlackList();
    emit blackListStateChanged(enabled);
}

void KarCtrl::repeatSearchForBlackList()
{
    if (m_mediaDb->blackListFilterChanged())
        repeatSearch();
}

// --- top list ----------------------------------------------------------------------------

void KarCtrl::onTopListChanged(std::vector<int> numbers)
{
    QVariantList items;
    for (int num : numbers) {
        if (!m_mediaDb->hasSong(num))
            continue;
        const qim_song_t *song = m_mediaDb->getSong(num);
        items.append(QVariantMap{{QStringLiteral("num"), num},
                                 {QStringLiteral("title"), QString::fromUtf8(song->title)},
                                 {QStringLiteral("artist"), QString::fromUtf8(song->artist)}});
    }
    emit topSongsListChanged(items);
}

// --- search ------------------------------------------------------------------------------

void KarCtrl::search(const QString &text, uint flags)
{
    if (!m_mediaDb->isReady()) {
        m_pendingSearch = std::make_unique<PendingSearch>(PendingSearch{text, flags});
        return;
    }
    m_pendingSearch.reset();
    runSearch(text, flags);
}

// Repeats only a search that already ran: before the index is ready the search that becomes
// due then is already chosen, and must not be replaced by an older text.
void KarCtrl::repeatSearch()
{
    if (m_mediaDb->isReady())
        runSearch(m_lastSearchText, m_lastSearchFlags);
}

// What the list shows once the index is usable: the search asked for meanwhile, else the last
// one, else every song.
void KarCtrl::runIndexReadySearch()
{
    if (m_pendingSearch) {
        const PendingSearch pending = *m_pendingSearch;
        m_pendingSearch.reset();
        runSearch(pending.text, pending.flags);
    } else if (!m_lastSearchText.isEmpty()) {
        runSearch(m_lastSearchText, m_lastSearchFlags);
    } else {
        fullSearch();
    }
}

void KarCtrl::runSearch(const QString &text, uint flags)
{
    m_lastSearchText = text;
    m_lastSearchFlags = flags;
    QElapsedTimer timer;
    timer.start();
    MediaDB::SearchResult result = m_mediaDb->search(searchText(text), static_cast<int>(flags));
    int found = resultCount(result);
    qDebug() << "Search time:" << timer.elapsed() << "ms," << found << "item(s) found";
    if (!result)
        return;

    if (found == 0 && !m_lastSearchText.isEmpty()) {
        for (const auto &candidate : retypedSearchTexts(m_lastSearchText)) {
            result = m_mediaDb->search(searchText(candidate.first), static_cast<int>(flags));
            if (resultCount(result) > 0) {
                m_lastSearchText = candidate.first;
                found = resultCount(result);
                break;
            }
        }
    }

    // The order changes with the old rows gone, inside the new result's own reset: the only one
    // the list has to take.
    const int order = m_lastSearchText.isEmpty() ? SongModel::ByArtistThenTitle : SongModel::Unsorted;
    m_fullModel->setSearchResult(std::move(result), order);
    emit searchResultChanged(found, m_mediaDb->songCount());
}

void KarCtrl::fullSearch()
{
    QElapsedTimer timer;
    timer.start();
    MediaDB::SearchResult result = m_mediaDb->search(QByteArray(), QIM_SEARCH_ALL);
    qDebug() << "full search took: " << timer.elapsed();
    m_fullModel->setSearchResult(std::move(result));
}

std::vector<std::pair<QString, platform::KeyboardLayout>>
KarCtrl::retypedSearchTexts(const QString &text) const
{
    std::vector<std::pair<QString, platform::KeyboardLayout>> out;
    if (m_keyboardLayouts.empty())
        return out;
    const std::u16string typed = text.toStdU16String();
    const platform::KeyboardLayout current = platform::keyboardLayoutOfText(typed);
    for (const RetypedText &candidate : retypeInLayout(typed, current, m_keyboardLayouts))
        out.emplace_back(QString::fromStdU16String(candidate.first), candidate.second);
    return out;
}
