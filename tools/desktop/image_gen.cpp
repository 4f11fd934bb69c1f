// qim-image-gen --out DIR
// Draws the window's image set into DIR (an existing folder): every button as _normal, _hover
// and _pressed, and the single images. The PNGs are kept with the QML sources; run this again
// only when the artwork changes.
#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>
#include <QSaveFile>
#include <QString>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "icon.h"

namespace {

using Glyph = std::function<void(QPainter &, const QRectF &, const QColor &)>;

// The three states of one button; hover and pressed must read as the same shape so that the
// hover image can lie over the normal one.
struct Palette {
    QColor normal;
    QColor hover;
    QColor pressed;
};

// Small buttons serve both themes, so their grey has to stand out on light and dark panels.
const Palette kPlain{QColor(0x7d, 0x85, 0x8b), QColor(0xea, 0x20, 0x26), QColor(0xa8, 0x12, 0x17)};
// The transport set keeps the plain hover and pressed reds but uses a darker grey at rest;
// kTransportDark, below, has a light normal colour and its own softer reds, and buttonSets uses it
// only for the "_dark" names.
const Palette kTransport{QColor(0x43, 0x4f, 0x55), QColor(0xea, 0x20, 0x26), QColor(0xa8, 0x12, 0x17)};
const Palette kTransportDark{QColor(0xb0, 0xc4, 0xde), QColor(0xe8, 0x5a, 0x5f), QColor(0xc0, 0x39, 0x3e)};

// Each fill or stroke helper sets both pen and brush itself, so the painter state left by an
// earlier glyph never changes how the next one is drawn.
void fillPolygon(QPainter &p, const QColor &c, std::initializer_list<QPointF> points)
{
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPolygon(QPolygonF(QVector<QPointF>(points)));
}

void fillRect(QPainter &p, const QColor &c, const QRectF &r)
{
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRect(r);
}

// Round caps reach half the pen width past each end point: a 1.6 stroke extends 0.8 beyond the
// path, which the callers leave room for with their insets.
void strokePath(QPainter &p, const QColor &c, const QPainterPath &path, qreal width)
{
    p.setPen(QPen(c, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}

// Glyphs take the rectangle they may fill; they keep their own proportions inside it.

QRectF centredSquare(const QRectF &r)
{
    // The side is the shorter edge and the square keeps the rectangle's centre: an 11 x 14 box
    // gives an 11 x 11 square from y 1.5 to 12.5.
    const qreal s = qMin(r.width(), r.height());
    return QRectF(r.center().x() - s / 2, r.center().y() - s / 2, s, s);
}

// The triangles use the rectangle's own corners, so a box that is not square stretches them;
// inset(triangleRight, 2, 1) on 10 x 10 fills x 2 to 8 and y 1 to 9, with the tip at (8, 5).
void triangleRight(QPainter &p, const QRectF &r, const QColor &c)
{
    fillPolygon(p, c, {r.topLeft(), QPointF(r.right(), r.center().y()), r.bottomLeft()});
}

void triangleLeft(QPainter &p, const QRectF &r, const QColor &c)
{
    fillPolygon(p, c, {r.topRight(), QPointF(r.left(), r.center().y()), r.bottomRight()});
}

void triangleDown(QPainter &p, const QRectF &r, const QColor &c)
{
    fillPolygon(p, c, {r.topLeft(), r.topRight(), QPointF(r.center().x(), r.bottom())});
}

void triangleUp(QPainter &p, const QRectF &r, const QColor &c)
{
    fillPolygon(p, c, {r.bottomLeft(), r.bottomRight(), QPointF(r.center().x(), r.top())});
}

void square(QPainter &p, const QRectF &r, const QColor &c)
{
    fillRect(p, c, centredSquare(r));
}

void pauseBars(QPainter &p, const QRectF &r, const QColor &c)
{
    // Each bar is 0.36 of the width, leaving a gap of 0.28 between them.
    const qreal bar = r.width() * 0.36;
    fillRect(p, c, QRectF(r.left(), r.top(), bar, r.height()));
    fillRect(p, c, QRectF(r.right() - bar, r.top(), bar, r.height()));
}

void skipForward(QPainter &p, const QRectF &r, const QColor &c)
{
    // The triangle spans 0.7 of the width, then a 0.1 gap, then a bar of 0.2. For "next" (39 x 38)
    // inRing passes a 15.12 square, so the triangle is 10.58 wide and the bar 3.02.
    const qreal bar = r.width() * 0.2;
    triangleRight(p, QRectF(r.left(), r.top(), r.width() - bar * 1.5, r.height()), c);
    fillRect(p, c, QRectF(r.right() - bar, r.top(), bar, r.height()));
}

void skipToStart(QPainter &p, const QRectF &r, const QColor &c)
{
    const qreal bar = r.width() * 0.2;
    fillRect(p, c, QRectF(r.left(), r.top(), bar, r.height()));
    // Mirrors skipForward: the bar sits at the left edge and the triangle begins one and a half
    // bar widths in, running to the right edge.
    triangleLeft(p, QRectF(r.left() + bar * 1.5, r.top(), r.width() - bar * 1.5, r.height()), c);
}

void minusBar(QPainter &p, const QRectF &r, const QColor &c)
{
    // The thickness is a quarter of the height but at least 2 and never more than the height. For
    // "minus" (12 x 4), 0.25 x 4 = 1 is raised to 2, so the bar runs from y 1 to 3 across the full
    // width.
    const qreal t = qMin(r.height(), qMax<qreal>(2, r.height() * 0.25));
    fillRect(p, c, QRectF(r.left(), r.center().y() - t / 2, r.width(), t));
}

void plusCross(QPainter &p, const QRectF &r, const QColor &c)
{
    const QRectF s = centredSquare(r);
    // The arms are 0.2 of the square but never thinner than 2: "plus" at 12 gives 2.4, while
    // "comment_plus" at 10 inset by 1 gives 8 x 0.2 = 1.6, raised to 2.
    const qreal t = qMax<qreal>(2, s.width() * 0.2);
    fillRect(p, c, QRectF(s.left(), s.center().y() - t / 2, s.width(), t));
    fillRect(p, c, QRectF(s.center().x() - t / 2, s.top(), t, s.height()));
}

void crossX(QPainter &p, const QRectF &r, const QColor &c)
{
    // The one-pixel inset is more than half the stroke width, so the round caps stay inside the
    // square: "itemremove" (9 x 10) gives a 7 square and a stroke of 1.6, its floor.
    const QRectF s = centredSquare(r).adjusted(1, 1, -1, -1);
    QPainterPath path;
    path.moveTo(s.topLeft());
    path.lineTo(s.bottomRight());
    path.moveTo(s.topRight());
    path.lineTo(s.bottomLeft());
    strokePath(p, c, path, qMax<qreal>(1.6, s.width() * 0.22));
}

void chevron(QPainter &p, const QRectF &r, const QColor &c, bool pointsRight)
{
    QPainterPath path;
    const qreal inset = 1.5;
    // The stroke is a fixed 1.6 whatever the size, and the arms run between 25% and 75% of the
    // inset width: "collapse_rpanel" (10 x 8) gives a 7 x 5 box with the chevron from x 3.25 to
    // 6.75.
    const QRectF s = r.adjusted(inset, inset, -inset, -inset);
    if (pointsRight) {
        path.moveTo(s.left() + s.width() * 0.25, s.top());
        path.lineTo(s.right() - s.width() * 0.25, s.center().y());
        path.lineTo(s.left() + s.width() * 0.25, s.bottom());
    } else {
        path.moveTo(s.right() - s.width() * 0.25, s.top());
        path.lineTo(s.left() + s.width() * 0.25, s.center().y());
        path.lineTo(s.right() - s.width() * 0.25, s.bottom());
    }
    strokePath(p, c, path, 1.6);
}

void playInRing(QPainter &p, const QRectF &r, const QColor &c)
{
    // The 0.75 inset is half the 1.5 pen, so the ring's outer edge meets the square. The triangle
    // box starts 0.7k left of centre and spans 1.8k, so its tip is 1.1k right of centre: for
    // "itemplay" (14) the ring is 12.5 wide, k is 3.75, and the triangle is 6.75 wide and 7.5
    // tall.
    const QRectF s = centredSquare(r).adjusted(0.75, 0.75, -0.75, -0.75);
    p.setPen(QPen(c, 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(s);
    const qreal k = s.width() * 0.3;
    triangleRight(p, QRectF(s.center().x() - k * 0.7, s.center().y() - k, k * 1.8, k * 2), c);
}

void pencil(QPainter &p, const QRectF &r, const QColor &c)
{
    const QRectF s = centredSquare(r);
    const qreal w = s.width();
    // save and restore keep the translation and the 45-degree turn to this glyph. Turned that way,
    // the pencil's 1.15 w length still fits the square's 1.41 w diagonal, with the point toward
    // the top left. The body stops 0.15 thick short of both the point and the end cap, leaving
    // thin gaps: for "itemedit" (14) len is 16.1, thick 3.92, and each gap 0.59.
    p.save();
    p.translate(s.center());
    p.rotate(45);
    const qreal len = w * 1.15;
    const qreal thick = w * 0.28;
    fillRect(p, c, QRectF(-len / 2 + thick, -thick / 2, len - thick * 1.6, thick));
    fillPolygon(p, c, {QPointF(-len / 2 + thick * 0.85, -thick / 2), QPointF(-len / 2, 0),
                       QPointF(-len / 2 + thick * 0.85, thick / 2)});
    fillRect(p, c, QRectF(len / 2 - thick * 0.45, -thick / 2, thick * 0.45, thick));
    p.restore();
}

QPainterPath starPath(const QRectF &s)
{
    const qreal kPi = 3.14159265358979323846;
    QPainterPath path;
    const QPointF centre = s.center();
    const qreal outer = s.width() / 2;
    const qreal inner = outer * 0.45;
    // Ten points alternate between the outer radius and 0.45 of it, starting straight up at -pi/2
    // and stepping 36 degrees; y is stretched by 1.05, so the star stands a little taller than it
    // is wide.
    for (int i = 0; i < 10; ++i) {
        const qreal radius = (i % 2 == 0) ? outer : inner;
        const qreal angle = -kPi / 2 + i * kPi / 5;
        const QPointF point(centre.x() + radius * std::cos(angle), centre.y() + radius * std::sin(angle) * 1.05);
        if (i == 0)
            path.moveTo(point);
        else
            path.lineTo(point);
    }
    path.closeSubpath();
    return path;
}

// The favourite star with a small badge: plus to add, minus to remove.
void starWithBadge(QPainter &p, const QRectF &r, const QColor &c, bool add)
{
    const QRectF s = centredSquare(r);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    // The star takes the top-left 80% of the square and the badge the bottom-right 45%, so they
    // overlap. The Clear pass empties a disc one pixel wider than the badge, whatever the brush
    // colour, which leaves a transparent ring between star and badge. For "favadd" (20) the star
    // fits in 16, the badge is 9 across at (11, 11), its mark area 5.04 wide and the mark 1.44
    // thick.
    p.drawPath(starPath(s.adjusted(0, 0, -s.width() * 0.2, -s.height() * 0.2)));
    const QRectF badge(s.right() - s.width() * 0.45, s.bottom() - s.height() * 0.45, s.width() * 0.45,
                       s.height() * 0.45);
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.setBrush(Qt::black);
    p.drawEllipse(badge.adjusted(-1, -1, 1, 1));
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.setBrush(c);
    p.drawEllipse(badge);
    const QColor mark(Qt::white);
    const qreal t = qMax<qreal>(1.4, badge.width() * 0.16);
    const QRectF in = badge.adjusted(badge.width() * 0.22, badge.height() * 0.22, -badge.width() * 0.22,
                                     -badge.height() * 0.22);
    fillRect(p, mark, QRectF(in.left(), in.center().y() - t / 2, in.width(), t));
    // The horizontal stroke is always drawn, giving the minus; only the add badge gets the
    // vertical one that makes it a plus.
    if (add)
        fillRect(p, mark, QRectF(in.center().x() - t / 2, in.top(), t, in.height()));
}

void folder(QPainter &p, const QRectF &r, const QColor &c)
{
    // The outline runs from the tab at 10% of the height, across to 40% of the width, down a slope
    // to the body's top at 25%, then around the body. The Clear rectangle cuts a one-pixel
    // transparent line across at 42% height, 1.2 in from each side, parting the flap from the
    // body; for "favopen" (16 x 15) it lies at y 6.46.
    const QRectF s = r.adjusted(0.5, 1, -0.5, -1);
    QPainterPath path;
    path.moveTo(s.left(), s.top() + s.height() * 0.1);
    path.lineTo(s.left() + s.width() * 0.4, s.top() + s.height() * 0.1);
    path.lineTo(s.left() + s.width() * 0.5, s.top() + s.height() * 0.25);
    path.lineTo(s.right(), s.top() + s.height() * 0.25);
    path.lineTo(s.right(), s.bottom());
    path.lineTo(s.left(), s.bottom());
    path.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPath(path);
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.drawRect(QRectF(s.left() + 1.2, s.top() + s.height() * 0.42, s.width() - 2.4, 1));
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void longArrowLeft(QPainter &p, const QRectF &r, const QColor &c)
{
    // The head is 0.8 of the height long and the shaft starts at 0.7 of it, so the two overlap by
    // 0.1 and no seam shows. For "favback" the box is 20 x 8: head 6.4 long, shaft 2.88 thick,
    // from x 6.1 to the right edge.
    const qreal head = r.height();
    fillPolygon(p, c, {QPointF(r.left(), r.center().y()), QPointF(r.left() + head * 0.8, r.top()),
                       QPointF(r.left() + head * 0.8, r.bottom())});
    const qreal t = r.height() * 0.36;
    fillRect(p, c, QRectF(r.left() + head * 0.7, r.center().y() - t / 2, r.width() - head * 0.7, t));
}

void person(QPainter &p, const QRectF &r, const QColor &c)
{
    const QRectF s = centredSquare(r);
    const qreal w = s.width();
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    // drawChord takes sixteenths of a degree, so 0 to 180 x 16 is the upper half of the ellipse:
    // shoulders from top + 0.5 w down to top + 0.95 w. The plus arms are 0.34 w long around a
    // centre 0.17 w from the right, so they end at the right edge; for "useradd" (12) they are
    // 1.68 thick.
    p.drawEllipse(QRectF(s.left() + w * 0.14, s.top(), w * 0.42, w * 0.42));
    p.drawChord(QRectF(s.left(), s.top() + w * 0.5, w * 0.7, w * 0.9), 0, 180 * 16);
    const qreal t = qMax<qreal>(1.5, w * 0.14);
    const QPointF plus(s.right() - w * 0.17, s.top() + w * 0.3);
    fillRect(p, c, QRectF(plus.x() - w * 0.17, plus.y() - t / 2, w * 0.34, t));
    fillRect(p, c, QRectF(plus.x() - t / 2, plus.y() - w * 0.17, t, w * 0.34));
}

void noteWithPlus(QPainter &p, const QRectF &r, const QColor &c)
{
    const QRectF s = centredSquare(r);
    const qreal w = s.width();
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    // The note head is an oval in the bottom-left corner and the stem rises from its right part to
    // near the top, with a four-sided flag from the stem's top; the plus is centred 0.16 w in from
    // the right.
    p.drawEllipse(QRectF(s.left(), s.bottom() - w * 0.34, w * 0.42, w * 0.34));
    fillRect(p, c, QRectF(s.left() + w * 0.3, s.top() + w * 0.05, w * 0.12, w * 0.8));
    fillPolygon(p, c, {QPointF(s.left() + w * 0.3, s.top() + w * 0.05), QPointF(s.left() + w * 0.62, s.top() + w * 0.2),
                       QPointF(s.left() + w * 0.62, s.top() + w * 0.34), QPointF(s.left() + w * 0.3, s.top() + w * 0.22)});
    const qreal t = qMax<qreal>(1.5, w * 0.12);
    const QPointF plus(s.right() - w * 0.16, s.bottom() - w * 0.26);
    fillRect(p, c, QRectF(plus.x() - w * 0.16, plus.y() - t / 2, w * 0.32, t));
    fillRect(p, c, QRectF(plus.x() - t / 2, plus.y() - w * 0.16, t, w * 0.32));
}

void folderWithPlus(QPainter &p, const QRectF &r, const QColor &c)
{
    // The folder gets the left 85% of the box, and the Clear disc, one pixel wider than the plus,
    // cuts it away around the plus in the bottom-right corner. For "mcastaddfolder" (15 x 14) the
    // plus is 6.3 across at (11.85, 10.85) and the disc has radius 4.15.
    folder(p, r.adjusted(0, 0, -r.width() * 0.15, 0), c);
    const qreal w = r.height() * 0.45;
    const QPointF centre(r.right() - w / 2, r.bottom() - w / 2);
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.setBrush(Qt::black);
    p.drawEllipse(centre, w / 2 + 1, w / 2 + 1);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    const qreal t = 1.6;
    fillRect(p, c, QRectF(centre.x() - w / 2, centre.y() - t / 2, w, t));
    fillRect(p, c, QRectF(centre.x() - t / 2, centre.y() - w / 2, t, w));
}

void gear(QPainter &p, const QRectF &r, const QColor &c)
{
    // Each tooth reaches from the outer radius in to 0.6 of it, while the body's radius is 0.74,
    // so every tooth overlaps the body. Teeth are joined into one outline before the hole is taken
    // out of it. For "window_settings" (30), outer is 13, body 9.62, hole 4.16, each tooth 4.42 x
    // 5.2, stepped by 45 degrees.
    const QRectF s = centredSquare(r).adjusted(2, 2, -2, -2);
    const QPointF centre = s.center();
    const qreal outer = s.width() / 2;
    const qreal body = outer * 0.74;
    QPainterPath path;
    path.addEllipse(centre, body, body);
    const int teeth = 8;
    for (int i = 0; i < teeth; ++i) {
        QPainterPath tooth;
        tooth.addRect(QRectF(-outer * 0.17, -outer, outer * 0.34, outer * 0.4));
        QTransform t;
        t.translate(centre.x(), centre.y());
        t.rotate(i * 360.0 / teeth);
        path = path.united(t.map(tooth));
    }
    QPainterPath hole;
    hole.addEllipse(centre, outer * 0.32, outer * 0.32);
    path = path.subtracted(hole);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPath(path);
}

void speaker(QPainter &p, const QRectF &r, const QColor &c)
{
    const qreal w = r.width();
    const qreal h = r.height();
    // The box spans 35% of the width and the middle 36% of the height, from 32% to 68%; the cone
    // then widens to the full height at the right edge.
    fillPolygon(p, c, {QPointF(r.left(), r.top() + h * 0.32), QPointF(r.left() + w * 0.35, r.top() + h * 0.32),
                       QPointF(r.right(), r.top()), QPointF(r.right(), r.bottom()),
                       QPointF(r.left() + w * 0.35, r.top() + h * 0.68), QPointF(r.left(), r.top() + h * 0.68)});
}

void speakerLoud(QPainter &p, const QRectF &r, const QColor &c)
{
    // The speaker takes the left 47% of the width and 76% of the height. Each arc runs 45 degrees
    // either side of pointing right, around a centre at 42% of the width: for "volumemax" (17
    // wide) the radii are 3.74, 6.46 and 9.18, so the outer arc reaches x 16.32.
    speaker(p, QRectF(r.left(), r.top() + r.height() * 0.12, r.width() * 0.47, r.height() * 0.76), c);
    p.setPen(QPen(c, 1.4, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    const QPointF centre(r.left() + r.width() * 0.42, r.center().y());
    for (qreal radius : {r.width() * 0.22, r.width() * 0.38, r.width() * 0.54}) {
        const QRectF arc(centre.x() - radius, centre.y() - radius, radius * 2, radius * 2);
        p.drawArc(arc, -45 * 16, 90 * 16);
    }
}

// The transport buttons sit in a thin ring so that each reads as one target.
Glyph inRing(Glyph glyph, qreal glyphShare)
{
    // The inset of 1 is half the 2-pixel pen, keeping the ring within the square, and the glyph
    // gets a centred square glyphShare of the ring's width. For "stop" (37 x 36) the ring is 34
    // across and the square 12.24.
    return [glyph, glyphShare](QPainter &p, const QRectF &r, const QColor &c) {
        const QRectF s = centredSquare(r).adjusted(1, 1, -1, -1);
        p.setPen(QPen(c, 2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(s);
        const qreal g = s.width() * glyphShare;
        glyph(p, QRectF(s.center().x() - g / 2, s.center().y() - g / 2, g, g), c);
    };
}

Glyph offsetRight(Glyph glyph, qreal fraction)
{
    return [glyph, fraction](QPainter &p, const QRectF &r, const QColor &c) {
        // The shift is a share of the box's own width: for "play" the box is 18.48, so 0.08 moves
        // it 1.48 pixels right.
        glyph(p, r.translated(r.width() * fraction, 0), c);
    };
}

Glyph inset(Glyph glyph, qreal dx, qreal dy)
{
    return [glyph, dx, dy](QPainter &p, const QRectF &r, const QColor &c) {
        // The same dx and dy come off both sides, so each axis shrinks by twice its value.
        glyph(p, r.adjusted(dx, dy, -dx, -dy), c);
    };
}

// A base name, a pixel size, the glyph and the three colours; each set becomes three PNGs in
// allImages.
struct ButtonSet {
    QString base;
    int width;
    int height;
    Glyph glyph;
    Palette palette;
};

std::vector<ButtonSet> buttonSets()
{
    // These lambdas fix the extra bool so that chevron and starWithBadge fit the Glyph signature.
    const Glyph chevronRight = [](QPainter &p, const QRectF &r, const QColor &c) { chevron(p, r, c, true); };
    const Glyph chevronLeft = [](QPainter &p, const QRectF &r, const QColor &c) { chevron(p, r, c, false); };
    const Glyph favAdd = [](QPainter &p, const QRectF &r, const QColor &c) { starWithBadge(p, r, c, true); };
    const Glyph favRemove = [](QPainter &p, const QRectF &r, const QColor &c) { starWithBadge(p, r, c, false); };

    std::vector<ButtonSet> sets;
    struct Transport {
        const char *name;
        int width;
        int height;
        Glyph glyph;
    };
    const Transport transport[] = {
        {"stop", 37, 36, inRing(square, 0.36)},
        {"play", 46, 46, inRing(offsetRight(triangleRight, 0.08), 0.42)},
        {"pause", 48, 46, inRing(pauseBars, 0.38)},
        {"next", 39, 38, inRing(skipForward, 0.42)},
        {"rewind", 39, 38, inRing(skipToStart, 0.42)},
    };
    // Each transport button yields two sets of the same glyph and size, one under its plain name
    // with kTransport and one under name + "_dark" with kTransportDark, so five entries give ten
    // sets.
    for (const Transport &t : transport) {
        const QString name = QString::fromLatin1(t.name);
        sets.push_back({name, t.width, t.height, t.glyph, kTransport});
        sets.push_back({name + "_dark", t.width, t.height, t.glyph, kTransportDark});
    }

    const ButtonSet plain[] = {
        {"minus", 12, 4, minusBar, kPlain},
        {"plus", 12, 12, plusCross, kPlain},
        {"left", 10, 10, inset(triangleLeft, 2, 1), kPlain},
        {"right", 10, 10, inset(triangleRight, 2, 1), kPlain},
        {"collapse", 12, 12, inset(triangleDown, 1, 3), kPlain},
        {"expand", 12, 12, inset(triangleRight, 3, 1), kPlain},
        {"collapse_rpanel", 10, 8, chevronRight, kPlain},
        {"expand_rpanel", 10, 8, chevronLeft, kPlain},
        {"itemadd", 11, 14, inset(plusCross, 0, 1.5), kPlain},
        {"itemplay", 14, 14, playInRing, kPlain},
        {"itemedit", 14, 14, pencil, kPlain},
        {"itemup", 9, 9, inset(triangleUp, 0.5, 1.5), kPlain},
        {"itemdown", 9, 9, inset(triangleDown, 0.5, 1.5), kPlain},
        {"itemremove", 9, 10, crossX, kPlain},
        {"favadd", 20, 20, favAdd, kPlain},
        {"favremove", 20, 20, favRemove, kPlain},
        {"favopen", 16, 15, folder, kPlain},
        {"favback", 21, 10, inset(longArrowLeft, 0.5, 1), kPlain},
        {"useradd", 12, 12, person, kPlain},
        {"comment_plus", 10, 10, inset(plusCross, 1, 1), kPlain},
        {"comment_cancel", 10, 10, crossX, kPlain},
        {"mcplaybutton", 11, 14, inset(triangleRight, 1.5, 1.5), kPlain},
        {"mcpausebutton", 11, 14, inset(pauseBars, 1.5, 2), kPlain},
        {"mcstopbutton", 11, 14, inset(square, 1, 1), kPlain},
        {"mcastaddfile", 14, 14, noteWithPlus, kPlain},
        {"mcastaddfolder", 15, 14, folderWithPlus, kPlain},
        {"window_settings", 30, 30, gear, kPlain},
    };
    for (const ButtonSet &set : plain)
        sets.push_back(set);
    return sets;
}

QImage blank(int width, int height)
{
    // A new QImage holds undefined pixels, so it is filled transparent before any drawing.
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

QImage drawGlyph(int width, int height, const Glyph &glyph, const QColor &colour)
{
    QImage image = blank(width, height);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The glyph receives the whole image as its rectangle, with the origin at the top left.
    glyph(p, QRectF(0, 0, width, height), colour);
    return image;
}

// A tiny stroke alphabet for the song-type badges: drawn lines need no fonts on the machine
// that runs the generator. Each letter is polylines on a 4 x 6 grid.
QPainterPath letter(char ch)
{
    QPainterPath path;
    // Each call starts a new subpath at its first point, so two calls draw two separate strokes,
    // as with the legs and bar of 'A'. Any letter not listed gives an empty path but still takes
    // its advance in the badge.
    auto line = [&path](std::initializer_list<QPointF> points) {
        bool first = true;
        for (const QPointF &pt : points) {
            if (first)
                path.moveTo(pt);
            else
                path.lineTo(pt);
            first = false;
        }
    };
    switch (ch) {
    case 'M': line({{0, 6}, {0, 0}, {2, 3.5}, {4, 0}, {4, 6}}); break;
    case 'I': line({{0.2, 0}, {0.2, 6}}); break;
    case 'D': line({{0, 0}, {0, 6}, {2.2, 6}, {4, 4.4}, {4, 1.6}, {2.2, 0}, {0, 0}}); break;
    case 'P': line({{0, 6}, {0, 0}, {3, 0}, {4, 0.9}, {4, 2.3}, {3, 3.2}, {0, 3.2}}); break;
    case '3': line({{0, 0}, {4, 0}, {1.6, 2.6}, {3, 2.6}, {4, 3.6}, {4, 5}, {3, 6}, {0, 6}}); break;
    case 'W': line({{0, 0}, {1, 6}, {2, 2}, {3, 6}, {4, 0}}); break;
    case 'A': line({{0, 6}, {2, 0}, {4, 6}}); line({{0.7, 4}, {3.3, 4}}); break;
    case 'V': line({{0, 0}, {2, 6}, {4, 0}}); break;
    default: break;
    }
    return path;
}

// Letters are 4 wide and followed by 1.6 of space. The 'I' is a bare stroke in the middle of its
// own 0.4, with a little more space on each side than the others: with less, the painter's
// smoothing fills the gap and the 'I' joins the next letter ("MIDI" reads "MDI").
qreal letterAdvance(char ch)
{
    constexpr qreal space = 1.6;
    return ch == 'I' ? 0.4 + space : 4 + space;
}

QImage songTypeBadge(const char *label, const QColor &fill)
{
    const int width = 32;
    const int height = 18;
    QImage image = blank(width, height);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(0.5, 0.5, width - 1, height - 1), 3, 3);

    // The scale 10/6 maps the 6-unit grid to 10 pixels, and the translation by 4 puts the letters
    // from y 4 to 14 in the 18-pixel badge. The text is centred on its advances minus the last
    // letter's trailing space: "MIDI" is 15.2 - 1.6 = 13.6 units, or 22.67 pixels, so it starts at
    // x 4.67; "MP3" and "WAV" are 15.2 units, or 25.33 pixels, and start at 3.33.
    const qreal scale = 10.0 / 6.0;
    qreal textWidth = 0;
    for (const char *c = label; *c; ++c)
        textWidth += letterAdvance(*c);
    textWidth -= 1.6;
    qreal x = (width - textWidth * scale) / 2;
    for (const char *c = label; *c; ++c) {
        QTransform t;
        t.translate(x, 4);
        t.scale(scale, scale);
        // The path is mapped rather than the painter transformed, so the 1.5 stroke width stays in
        // pixels instead of growing by the scale.
        strokePath(p, Qt::white, t.map(letter(*c)), 1.5);
        x += letterAdvance(*c) * scale;
    }
    return image;
}

// The brand mark: the program icon beside a small level meter.
QImage logo()
{
    QImage image = blank(96, 53);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.drawImage(QPointF(0, 0), qimicon::draw(53));
    // Bar heights are these shares of the 36 pixels between base 46 and top 10, so 1.0 gives a
    // full 36-pixel bar and 0.45 gives 16.2.
    const qreal levels[] = {0.45, 0.8, 0.6, 1.0, 0.7, 0.35};
    const qreal barWidth = 5;
    const qreal gap = 2.2;
    const qreal base = 46;
    const qreal top = 10;
    qreal x = 58;
    for (qreal level : levels) {
        const qreal h = (base - top) * level;
        // The gradient runs over the full span from base to top whatever the bar's height, so
        // short bars show only its lower, violet part and only the full bar reaches the red.
        QLinearGradient gradient(0, base, 0, top);
        gradient.setColorAt(0, QColor(0x6a, 0x3d, 0xe8));
        gradient.setColorAt(1, QColor(0xea, 0x20, 0x26));
        p.setPen(Qt::NoPen);
        p.setBrush(gradient);
        p.drawRoundedRect(QRectF(x, base - h, barWidth, h), 1.5, 1.5);
        x += barWidth + gap;
    }
    return image;
}

QImage backVocal()
{
    QImage image = blank(16, 16);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor colour(0x6a, 0x3d, 0xe8);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    // Two singers' heads: the back voice behind the lead.
    p.drawEllipse(QRectF(8, 1.5, 6, 6));
    p.drawChord(QRectF(6.5, 8, 9, 10), 0, 180 * 16);
    // lighter(140) is 40% brighter; the lead is painted after the back head, so it covers the part
    // where they overlap.
    p.setBrush(colour.lighter(140));
    p.drawEllipse(QRectF(2, 3.5, 6, 6));
    p.drawChord(QRectF(0.5, 10, 9, 10), 0, 180 * 16);
    return image;
}

struct NamedImage {
    QString name;
    QImage image;
};

std::vector<NamedImage> allImages()
{
    std::vector<NamedImage> images;
    for (const ButtonSet &set : buttonSets()) {
        const QString &base = set.base;
        // All three states come from the same glyph and geometry, with only the colour changed.
        images.push_back({base + "_normal.png", drawGlyph(set.width, set.height, set.glyph, set.palette.normal)});
        images.push_back({base + "_hover.png", drawGlyph(set.width, set.height, set.glyph, set.palette.hover)});
        images.push_back({base + "_pressed.png", drawGlyph(set.width, set.height, set.glyph, set.palette.pressed)});
    }
    images.push_back({"logo.png", logo()});
    images.push_back({"backvocalnormal.png", backVocal()});
    images.push_back({"icon_midi.png", songTypeBadge("MIDI", QColor(0x3a, 0x7b, 0xd5))});
    images.push_back({"icon_mp3.png", songTypeBadge("MP3", QColor(0x2e, 0x9e, 0x5b))});
    images.push_back({"icon_wav.png", songTypeBadge("WAV", QColor(0x8e, 0x44, 0xad))});
    // The inset leaves a 7 x 4 triangle with its top edge at y 4.5 in the 13-pixel image.
    images.push_back({"combobox_arrow.png", drawGlyph(13, 13, inset(triangleDown, 3, 4.5), kPlain.normal)});
    images.push_back({"volumemin.png", drawGlyph(8, 12, inset(speaker, 0.5, 2), kPlain.normal)});
    images.push_back({"volumemax.png", drawGlyph(17, 16, speakerLoud, kPlain.normal)});
    return images;
}

int usage(const char *message)
{
    std::fprintf(stderr, "qim-image-gen: %s\nusage: qim-image-gen --out DIR\n", message);
    return 2;
}

bool writePng(const QDir &dir, const NamedImage &named)
{
    // Names are our own constants without separators, so every file lands directly in dir.
    QSaveFile file(dir.filePath(named.name));
    if (!file.open(QIODevice::WriteOnly) || !named.image.save(&file, "PNG") || !file.commit()) {
        std::fprintf(stderr, "qim-image-gen: cannot write %s: %s\n", qPrintable(file.fileName()),
                     qPrintable(file.errorString()));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QString outDir;
    for (int i = 1; i < argc; ++i) {
        // Help is honoured only if it comes before any argument that fails the checks below; it
        // goes to stdout with status 0.
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::printf("usage: qim-image-gen --out DIR\n"
                        "Draws the window's images into DIR, an existing folder.\n");
            return 0;
        }
        if (std::strcmp(argv[i], "--out") != 0)
            return usage("unknown option");
        if (i + 1 >= argc)
            return usage("--out takes a folder");
        // A second --out is refused rather than replacing the first.
        if (!outDir.isEmpty())
            return usage("--out given twice");
        outDir = QFile::decodeName(argv[++i]);
        // An empty value, as from --out "", counts as no folder.
        if (outDir.isEmpty())
            return usage("--out takes a folder");
    }
    if (outDir.isEmpty())
        return usage("--out is needed");
    const QFileInfo info(outDir);
    // isDir is false both for a missing path and for a plain file; the tool never creates the
    // folder.
    if (!info.isDir())
        return usage("--out must name an existing folder");

    // Building the folder from the absolute path gives each file, and each error message, a full
    // path.
    const QDir dir(info.absoluteFilePath());
    for (const NamedImage &named : allImages()) {
        // Writing stops at the first failure with exit status 1; files written before it stay in
        // place.
        if (!writePng(dir, named))
            return 1;
    }
    return 0;
}
