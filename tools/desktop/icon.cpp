/*
 * Paints the application icon at any pixel size and packs square images into a Windows ICO file.
 * draw paints the rounded gradient background and then the microphone on a transparent image, with
 * every coordinate a fraction of the size. icoFile turns each image into a 32-bit bitmap entry
 * with bitmapEntry, then writes the ICO header and directory in front of them, all little-endian
 * through put16 and put32.
 */
#include "icon.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QtEndian>

namespace qimicon {

namespace {

void drawBackground(QPainter &p, qreal s)
{
    QLinearGradient gradient(0, 0, 0, s);
    gradient.setColorAt(0, QColor(0x6a, 0x3d, 0xe8));
    gradient.setColorAt(1, QColor(0x2a, 0x1a, 0x7a));
    p.setPen(Qt::NoPen);
    p.setBrush(gradient);
    p.drawRoundedRect(QRectF(s * 0.03, s * 0.03, s * 0.94, s * 0.94), s * 0.2, s * 0.2);
}

// A microphone: a round head with a grille line, a handle and a short stand.
void drawMicrophone(QPainter &p, qreal s)
{
    const QColor white(0xff, 0xff, 0xff);
    p.setPen(Qt::NoPen);
    p.setBrush(white);
    p.drawEllipse(QPointF(s * 0.5, s * 0.34), s * 0.17, s * 0.17);
    QPainterPath handle;
    handle.moveTo(s * 0.42, s * 0.48);
    handle.lineTo(s * 0.58, s * 0.48);
    handle.lineTo(s * 0.54, s * 0.80);
    handle.lineTo(s * 0.46, s * 0.80);
    handle.closeSubpath();
    p.drawPath(handle);
    p.setBrush(QColor(0x2a, 0x1a, 0x7a));
    p.drawRect(QRectF(s * 0.35, s * 0.33, s * 0.30, s * 0.03));
    p.setBrush(QColor(0xff, 0xc8, 0x3c));
    p.drawRoundedRect(QRectF(s * 0.36, s * 0.82, s * 0.28, s * 0.06), s * 0.03, s * 0.03);
}

void put16(QByteArray &out, quint16 v)
{
    const quint16 le = qToLittleEndian(v);
    out.append(reinterpret_cast<const char *>(&le), 2);
}

void put32(QByteArray &out, quint32 v)
{
    const quint32 le = qToLittleEndian(v);
    out.append(reinterpret_cast<const char *>(&le), 4);
}

// BITMAPINFOHEADER, the colour rows bottom-up in BGRA, then the AND mask (all visible: the
// alpha channel decides), each mask row padded to 32 bits.
QByteArray bitmapEntry(const QImage &source)
{
    // The conversion gives straight alpha and one QRgb per pixel, so each put32 writes 0xAARRGGBB
    // little-endian, which is the bytes B, G, R, A.
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    const int size = image.width();
    QByteArray out;
    put32(out, 40);
    put32(out, quint32(size));
    // The height is twice the width because an ICO bitmap counts its colour rows and its mask rows
    // together.
    put32(out, quint32(size * 2));
    put16(out, 1);
    put16(out, 32);
    put32(out, 0);
    put32(out, quint32(size * size * 4));
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);
    for (int y = size - 1; y >= 0; --y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < size; ++x)
            put32(out, line[x]);
    }
    // Each mask row holds one bit per pixel, rounded up to 4 bytes. For size 48 that is (48 + 31)
    // / 32 * 4 = 8 bytes per row, or 384 zero bytes in all.
    const int maskRow = ((size + 31) / 32) * 4;
    out.append(QByteArray(maskRow * size, '\0'));
    return out;
}

} // namespace

QImage draw(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    drawBackground(p, size);
    drawMicrophone(p, size);
    return image;
}

QByteArray icoFile(const QVector<QImage> &images)
{
    QVector<QByteArray> entries;
    for (const QImage &image : images) {
        // Any bad image fails the whole call with an empty array, before a byte is written.
        if (image.width() != image.height() || image.width() < 1 || image.width() > 256)
            return QByteArray();
        entries.append(bitmapEntry(image));
    }
    QByteArray out;
    put16(out, 0);
    put16(out, 1);
    put16(out, quint16(images.size()));
    // The bitmaps follow the 6-byte header and one 16-byte directory entry per image, and each
    // entry records the offset where its bitmap starts. Width and height each take one byte, where
    // 0 stands for 256.
    quint32 offset = quint32(6 + 16 * images.size());
    for (int i = 0; i < images.size(); ++i) {
        const int size = images[i].width();
        out.append(char(size == 256 ? 0 : size));
        out.append(char(size == 256 ? 0 : size));
        out.append(char(0));
        out.append(char(0));
        put16(out, 1);
        put16(out, 32);
        put32(out, quint32(entries[i].size()));
        put32(out, offset);
        offset += quint32(entries[i].size());
    }
    for (const QByteArray &entry : entries)
        out.append(entry);
    return out;
}

} // namespace qimicon
