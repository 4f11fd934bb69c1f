// qim-screenshot FILE.png: saves the whole X display (DISPLAY) as a PNG.
//
// Xvfb runs without a window manager, so no window has a title bar; the helper draws one above
// each visible top-level window, with the title the window gave itself, so that the picture
// shows what the operator's desktop would.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QString>
#include <QVector>

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

struct TopLevel {
    QRect geometry;
    QString title;
};

// xcb hands back replies allocated with malloc, so std::free is the deleter; a null reply, as
// after an error, is held and released without harm.
template <typename T>
using XcbReply = std::unique_ptr<T, decltype(&std::free)>;

// The argument 1 means only_if_exists, so no new atom is made; an unknown name or a failed request
// gives XCB_ATOM_NONE.
xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    XcbReply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, static_cast<uint16_t>(strlen(name)), name), nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The length 1024 is counted in 32-bit units, so up to 4096 bytes are read; a reply that is
// missing or not in 8-bit format gives an empty string.
QString textProperty(xcb_connection_t *c, xcb_window_t w, xcb_atom_t property, xcb_atom_t type)
{
    XcbReply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, property, type, 0, 1024), nullptr), &std::free);
    if (!reply || reply->format != 8)
        return QString();
    const int length = xcb_get_property_value_length(reply.get());
    return QString::fromUtf8(static_cast<const char *>(xcb_get_property_value(reply.get())), length);
}

QVector<TopLevel> visibleTopLevels()
{
    QVector<TopLevel> windows;
    // This is a second connection, opened on DISPLAY apart from Qt's; if it fails, the list comes
    // back empty and the picture is saved without title bars.
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return windows;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_atom_t netWmName = atom(c, "_NET_WM_NAME");
    const xcb_atom_t utf8 = atom(c, "UTF8_STRING");
    // The X server lists the root's children from the bottom of the stacking order to the top, so
    // bars drawn later, for higher windows, cover earlier ones.
    XcbReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr), &std::free);
    const int count = tree ? xcb_query_tree_children_length(tree.get()) : 0;
    const xcb_window_t *children = tree ? xcb_query_tree_children(tree.get()) : nullptr;
    for (int i = 0; i < count; ++i) {
        XcbReply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]), nullptr), &std::free);
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
            continue;
        XcbReply<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(c, xcb_get_geometry(c, children[i]), nullptr), &std::free);
        // The UTF-8 _NET_WM_NAME is tried first, with the older WM_NAME as the fallback; windows
        // with neither title, or with no geometry, are left out.
        QString title = textProperty(c, children[i], netWmName, utf8);
        if (title.isEmpty())
            title = textProperty(c, children[i], XCB_ATOM_WM_NAME, XCB_ATOM_STRING);
        if (geometry && !title.isEmpty())
            windows.append({QRect(geometry->x, geometry->y, geometry->width, geometry->height), title});
    }
    xcb_disconnect(c);
    return windows;
}

void drawTitleBars(QImage &image, const QVector<TopLevel> &windows)
{
    QPainter p(&image);
    for (const TopLevel &w : windows) {
        // The bar is 28 pixels tall, directly above the window; for a window nearer the top than
        // that, the painter clips the part above the image.
        const QRect bar(w.geometry.left(), w.geometry.top() - 28, w.geometry.width(), 28);
        p.fillRect(bar, QColor(0x3c, 0x3c, 0x46));
        p.setPen(Qt::white);
        QFont font = p.font();
        font.setPixelSize(14);
        p.setFont(font);
        p.drawText(bar.adjusted(10, 0, -10, 0), Qt::AlignVCenter | Qt::AlignLeft, w.title);
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: qim-screenshot FILE.png\n");
        return 2;
    }
    // The display is the one to capture: another platform would photograph nothing.
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen) {
        std::fprintf(stderr, "qim-screenshot: no screen\n");
        return 1;
    }
    // Window id 0 asks Qt for the whole screen rather than a single window.
    QImage shot = screen->grabWindow(0).toImage();
    // Title bars are added only to a grab that worked; a null image goes straight to the error
    // below.
    if (!shot.isNull())
        drawTitleBars(shot, visibleTopLevels());
    if (shot.isNull() || !shot.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "qim-screenshot: cannot save %s\n", argv[1]);
        return 1;
    }
    return 0;
}
