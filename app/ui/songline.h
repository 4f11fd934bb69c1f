#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QQuickPaintedItem>
#include <QRectF>
#include <QString>

#include <array>

// One song on one line: number, back-vocal mark, media badge, title, artist, an optional
// duration and the operator's comment. The search list makes these by the screenful at every
// result, so the line is one item that paints its parts, where a line of text items cost ten
// objects and some thirty bindings per row. The parts stand where the line of text items put
// them: fixed places for the first four, the title and artist in columns that shrink with the
// line, each part centred as a vertical-centre anchor would centre it, and a text that runs right
// to left at its column's right edge, where a text item aligns it.
class SongLine : public QQuickPaintedItem
{
    Q_OBJECT
    Q_PROPERTY(int songNumber READ songNumber WRITE setSongNumber NOTIFY songNumberChanged)
    Q_PROPERTY(bool backVocal READ backVocal WRITE setBackVocal NOTIFY backVocalChanged)
    Q_PROPERTY(int songType READ songType WRITE setSongType NOTIFY songTypeChanged)
    Q_PROPERTY(QString songTitle READ songTitle WRITE setSongTitle NOTIFY songTitleChanged)
    Q_PROPERTY(QString songArtist READ songArtist WRITE setSongArtist NOTIFY songArtistChanged)
    Q_PROPERTY(int songDuration READ songDuration WRITE setSongDuration NOTIFY songDurationChanged)
    Q_PROPERTY(bool showDuration READ showDuration WRITE setShowDuration NOTIFY showDurationChanged)
    Q_PROPERTY(QString commentTextValue READ commentText WRITE setCommentText NOTIFY commentTextChanged)
    Q_PROPERTY(QColor textColor READ textColor WRITE setTextColor NOTIFY textColorChanged)
    Q_PROPERTY(QColor numberColor READ numberColor WRITE setNumberColor NOTIFY numberColorChanged)
    Q_PROPERTY(qreal badgeOpacity READ badgeOpacity WRITE setBadgeOpacity NOTIFY badgeOpacityChanged)

public:
    // The parts in the order they stand on the line.
    enum Part { Number, BackVocalMark, Badge, Title, Artist, Duration, Comment, PartCount };
    Q_ENUM(Part)

    explicit SongLine(QQuickItem *parent = nullptr);

    int songNumber() const { return m_number; }
    bool backVocal() const { return m_backVocal; }
    int songType() const { return m_type; }
    QString songTitle() const { return m_title; }
    QString songArtist() const { return m_artist; }
    int songDuration() const { return m_duration; }
    bool showDuration() const { return m_showDuration; }
    QString commentText() const { return m_comment; }
    QColor textColor() const { return m_textColor; }
    QColor numberColor() const { return m_numberColor; }
    qreal badgeOpacity() const { return m_badgeOpacity; }

    void setSongNumber(int number);
    void setBackVocal(bool backVocal);
    void setSongType(int type);
    void setSongTitle(const QString &title);
    void setSongArtist(const QString &artist);
    void setSongDuration(int seconds);
    void setShowDuration(bool show);
    void setCommentText(const QString &comment);
    void setTextColor(const QColor &color);
    void setNumberColor(const QColor &color);
    void setBadgeOpacity(qreal opacity);

    // Where a part stands in the line, and the text it shows as drawn (elided where it does not
    // fit); a part the line does not show has an empty rectangle and no text.
    Q_INVOKABLE QRectF partRect(Part part) const;
    Q_INVOKABLE QString partText(Part part) const;

    void paint(QPainter *painter) override;

signals:
    void songNumberChanged();
    void backVocalChanged();
    void songTypeChanged();
    void songTitleChanged();
    void songArtistChanged();
    void songDurationChanged();
    void showDurationChanged();
    void commentTextChanged();
    void textColorChanged();
    void numberColorChanged();
    void badgeOpacityChanged();

protected:
    void geometryChanged(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    struct Layout
    {
        std::array<QRectF, PartCount> rects;
        std::array<QString, PartCount> texts;
        // Texts that run right to left stand at their column's right edge.
        std::array<bool, PartCount> rightToLeft{};
    };

    Layout layOut() const;
    const QImage *badge() const;

    int m_number = 0;
    bool m_backVocal = false;
    int m_type;
    QString m_title;
    QString m_artist;
    int m_duration = 0;
    bool m_showDuration = false;
    QString m_comment;
    QColor m_textColor = Qt::black;
    QColor m_numberColor = Qt::red;
    qreal m_badgeOpacity = 1.0;
};
