#include "songline.h"

#include "qim_mediadb.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace {

// Places on the line at 96 dpi; the title column and everything after it follow the line's
// width.
constexpr qreal NumberX = 16;
constexpr qreal NumberWidth = 50;
constexpr qreal BackVocalX = 82;
constexpr qreal BackVocalSize = 16;
constexpr qreal BadgeX = 108;
constexpr qreal BadgeWidth = 32;
constexpr qreal TitleX = 150;
constexpr qreal ColumnGap = 10;
constexpr qreal CommentGap = 16;
constexpr qreal EndMargin = 10;
// The title and the artist at their own widths where the line has room, and the least they
// shrink to where it has not.
constexpr qreal TitleWidth = 380;
constexpr qreal ArtistWidth = 240;
constexpr qreal TitleFloor = 160;
constexpr qreal ArtistFloor = 100;
// What a line with a comment keeps for it, taken from the title and the artist where the line is
// short of room: the comment's whole text up to this width, so that a saved comment stays in
// sight on the narrowest window.
constexpr qreal CommentLeast = 120;

// A font of the line with what placing a line of its text needs.
struct LineFont
{
    QFont font;
    // As high as a text item makes a single line: the ascent and descent, rounded up to whole
    // pixels.
    qreal height;
    qreal ascent;
};

struct Fonts
{
    LineFont bold;  // number, title, duration
    LineFont plain; // artist
    LineFont small; // comment
};

LineFont lineFont(int pointSize, bool bold)
{
    QFont font = QGuiApplication::font();
    font.setPointSize(pointSize);
    font.setBold(bold);
    const QFontMetricsF metrics(font);
    return {font, std::ceil(metrics.ascent() + metrics.descent()), metrics.ascent()};
}

// The application's font is set once at start, so the line's fonts are made once, not for each
// line painted.
const Fonts &fonts()
{
    static const Fonts made{lineFont(10, true), lineFont(10, false), lineFont(9, false)};
    return made;
}

// The title's and the artist's widths in `room` pixels: their own where they fit, else both
// shrink in proportion, each to no less than its floor.
std::pair<qreal, qreal> columnWidths(qreal room)
{
    const qreal scale = std::min(1.0, std::max(0.0, room) / (TitleWidth + ArtistWidth));
    return {std::max(TitleFloor, std::floor(TitleWidth * scale)),
            std::max(ArtistFloor, std::floor(ArtistWidth * scale))};
}

QString elided(const LineFont &font, const QString &text, qreal width)
{
    if (text.isEmpty())
        return text;
    return QFontMetricsF(font.font).elidedText(text, Qt::ElideRight, std::max<qreal>(0, width));
}

// Every line shows the same few pictures, loaded once.
struct Pictures
{
    QImage backVocal;
    QImage live;
    QImage midi;
    QImage lossless;
};

QImage picture(const char *name)
{
    return QImage(QStringLiteral(":/qml/qimmanager/images/") + QLatin1String(name));
}

const Pictures &pictures()
{
    static const Pictures loaded{picture("backvocalnormal.png"), picture("icon_mp3.png"),
                                 picture("icon_midi.png"), picture("icon_wav.png")};
    return loaded;
}

// "mm:ss" of a duration in seconds, as a clock shows the time that far past midnight.
QString durationText(int seconds)
{
    const int withinHour = ((seconds % 3600) + 3600) % 3600;
    return QStringLiteral("%1:%2")
        .arg(withinHour / 60, 2, 10, QLatin1Char('0'))
        .arg(withinHour % 60, 2, 10, QLatin1Char('0'));
}

// The y that centres an item `inner` high in one `outer` high, as a vertical-centre anchor
// places it: each half is rounded up where the size is odd, so the item keeps whole pixels.
qreal centredY(qreal outer, qreal inner)
{
    const auto halfUp = [](qreal size) {
        return std::fmod(std::trunc(size), 2.0) != 0 ? (size + 1) / 2 : size / 2;
    };
    return halfUp(outer) - halfUp(inner);
}

// Draws a right-to-left text as a text item of the column's width shows it: aligned to the
// column's right edge, where the reader's eye starts, and ordered by the direction of what is
// shown, which eliding may have changed.
void drawRightToLeft(QPainter *painter, const QFont &font, const QString &text, const QRectF &column)
{
    QTextLayout layout(text, font);
    QTextOption option(Qt::AlignRight);
    option.setWrapMode(QTextOption::NoWrap);
    option.setTextDirection(Qt::LayoutDirectionAuto);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(column.width());
    line.setPosition(QPointF(0, 0));
    layout.endLayout();
    layout.draw(painter, column.topLeft());
}

} // namespace

SongLine::SongLine(QQuickItem *parent)
    : QQuickPaintedItem(parent)
    , m_type(MEDIA_TYPE_LIVE)
{
    setImplicitHeight(fonts().bold.height + 10);
}

const QImage *SongLine::badge() const
{
    // Types without a badge show none rather than a wrong one.
    if (m_type == MEDIA_TYPE_LIVE)
        return &pictures().live;
    if (m_type == MEDIA_TYPE_MIDI)
        return &pictures().midi;
    if (m_type == (MEDIA_TYPE_LOSSLESS | MEDIA_TYPE_LIVE))
        return &pictures().lossless;
    return nullptr;
}

SongLine::Layout SongLine::layOut() const
{
    const Fonts &f = fonts();
    const qreal h = height();
    const qreal boldHeight = f.bold.height;
    const qreal boldY = centredY(h, boldHeight);
    Layout out;

    out.texts[Number] = QString::number(m_number);
    out.rects[Number] = QRectF(NumberX, boldY, NumberWidth, boldHeight);
    out.rects[BackVocalMark] = QRectF(BackVocalX, centredY(h, BackVocalSize), BackVocalSize, BackVocalSize);
    const QImage *badgeImage = badge();
    const qreal badgeHeight = badgeImage ? badgeImage->height() : 0;
    out.rects[Badge] = QRectF(BadgeX, centredY(h, badgeHeight), BadgeWidth, badgeHeight);

    // The duration takes its room before the columns are shared out, so it stays in sight on a
    // narrow line.
    qreal durationSpace = 0;
    if (m_showDuration) {
        out.texts[Duration] = durationText(m_duration);
        durationSpace = ColumnGap + QFontMetricsF(f.bold.font).horizontalAdvance(out.texts[Duration]);
    }
    const qreal columnsRoom = width() - TitleX - ColumnGap - EndMargin - durationSpace;
    auto columns = columnWidths(columnsRoom);
    if (!m_comment.isEmpty()) {
        const qreal wanted = std::min(
            CommentLeast, std::ceil(QFontMetricsF(f.small.font).horizontalAdvance(m_comment)));
        if (columnsRoom - columns.first - columns.second - CommentGap < wanted)
            columns = columnWidths(columnsRoom - CommentGap - wanted);
    }
    const auto [titleWidth, artistWidth] = columns;

    out.rects[Title] = QRectF(TitleX, boldY, titleWidth, boldHeight);
    out.texts[Title] = elided(f.bold, m_title, titleWidth);
    const qreal artistX = TitleX + titleWidth + ColumnGap;
    out.rects[Artist] = QRectF(artistX, centredY(h, f.plain.height), artistWidth, f.plain.height);
    out.texts[Artist] = elided(f.plain, m_artist, artistWidth);
    const qreal artistEnd = artistX + artistWidth;
    if (m_showDuration)
        out.rects[Duration] = QRectF(artistEnd + ColumnGap, boldY, durationSpace - ColumnGap, boldHeight);
    const qreal commentX = artistEnd + durationSpace + CommentGap;
    const qreal commentWidth = std::max<qreal>(0, width() - EndMargin - commentX);
    out.rects[Comment] = QRectF(commentX, centredY(h, f.small.height), commentWidth, f.small.height);
    out.texts[Comment] = elided(f.small, m_comment, commentWidth);
    // A text item takes the direction of its whole text, not of what is left after eliding.
    out.rightToLeft[Title] = m_title.isRightToLeft();
    out.rightToLeft[Artist] = m_artist.isRightToLeft();
    out.rightToLeft[Comment] = m_comment.isRightToLeft();
    return out;
}

QRectF SongLine::partRect(Part part) const
{
    if (part < 0 || part >= PartCount)
        return {};
    return layOut().rects[part];
}

QString SongLine::partText(Part part) const
{
    if (part < 0 || part >= PartCount)
        return {};
    return layOut().texts[part];
}

void SongLine::paint(QPainter *painter)
{
    const Fonts &f = fonts();
    const Layout parts = layOut();
    const auto drawText = [&](Part part, const LineFont &font, const QColor &color) {
        if (parts.texts[part].isEmpty())
            return;
        painter->setFont(font.font);
        painter->setPen(color);
        const QRectF &r = parts.rects[part];
        if (parts.rightToLeft[part])
            drawRightToLeft(painter, font.font, parts.texts[part], r);
        else
            painter->drawText(QPointF(r.x(), r.y() + font.ascent), parts.texts[part]);
    };

    drawText(Number, f.bold, m_numberColor);
    if (m_backVocal)
        painter->drawImage(parts.rects[BackVocalMark].topLeft(), pictures().backVocal);
    if (const QImage *badgeImage = badge()) {
        painter->setOpacity(m_badgeOpacity);
        painter->drawImage(parts.rects[Badge].topLeft(), *badgeImage);
        painter->setOpacity(1.0);
    }
    drawText(Title, f.bold, m_textColor);
    drawText(Artist, f.plain, m_textColor);
    drawText(Duration, f.bold, m_textColor);
    drawText(Comment, f.small, m_textColor);
}

void SongLine::geometryChanged(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickPaintedItem::geometryChanged(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size())
        update();
}

// Each setter repaints only when the value changed: a search row is handed the same fields
// again whenever the list refreshes its roles.
#define SONGLINE_SETTER(Setter, Type, member, signal) \
    void SongLine::Setter(Type value)                 \
    {                                                 \
        if (member == value)                          \
            return;                                   \
        member = value;                               \
        update();                                     \
        emit signal();                                \
    }

SONGLINE_SETTER(setSongNumber, int, m_number, songNumberChanged)
SONGLINE_SETTER(setBackVocal, bool, m_backVocal, backVocalChanged)
SONGLINE_SETTER(setSongType, int, m_type, songTypeChanged)
SONGLINE_SETTER(setSongTitle, const QString &, m_title, songTitleChanged)
SONGLINE_SETTER(setSongArtist, const QString &, m_artist, songArtistChanged)
SONGLINE_SETTER(setSongDuration, int, m_duration, songDurationChanged)
SONGLINE_SETTER(setShowDuration, bool, m_showDuration, showDurationChanged)
SONGLINE_SETTER(setCommentText, const QString &, m_comment, commentTextChanged)
SONGLINE_SETTER(setTextColor, const QColor &, m_textColor, textColorChanged)
SONGLINE_SETTER(setNumberColor, const QColor &, m_numberColor, numberColorChanged)
SONGLINE_SETTER(setBadgeOpacity, qreal, m_badgeOpacity, badgeOpacityChanged)

#undef SONGLINE_SETTER
