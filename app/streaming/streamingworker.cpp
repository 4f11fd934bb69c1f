// GLib's headers use "signals" as a name: they come before any Qt header.
#include "bgamediafactory.h"

#include "streamingworker.h"

#include <QAbstractEventDispatcher>
#include <QByteArray>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QThread>

#include <taglib/mpegfile.h>

#include <mutex>
#include <stdexcept>

namespace {

const char kStreamPrefix[] = "QimManagerBGAStream";
const char kSessionInformation[] = "QimManagerBGAStream";
const char kSessionName[] = "Session streamed by \"QIM Manager\"";
const guint kSessionTimeoutSeconds = 65;
const int kStepIntervalMs = 10;
// Bounds the work of one timer tick, so that a busy server cannot hold the GUI thread.
const int kMaxDispatchesPerStep = 64;
const char *const kRequiredElements[] = {"filesrc", "mpegaudioparse", "rtpmpapay"};

int streamCounter = 0;

struct GstreamerStatus
{
    bool usable = false;
    QString detail;
};

// gst_init would end the process on failure; the check variant lets the start fail instead.
const GstreamerStatus &gstreamer()
{
    static GstreamerStatus status;
    static std::once_flag once;
    std::call_once(once, [] {
        GError *error = nullptr;
        if (!gst_init_check(nullptr, nullptr, &error)) {
            status.detail = error ? QString::fromUtf8(error->message) : QString("unknown error");
            g_clear_error(&error);
            return;
        }
        for (const char *name : kRequiredElements) {
            GstElementFactory *factory = gst_element_factory_find(name);
            if (!factory) {
                status.detail = QString("GStreamer element %1 is missing").arg(name);
                return;
            }
            gst_object_unref(factory);
        }
        status.usable = true;
    });
    return status;
}

[[noreturn]] void failServerStart(const QString &detail)
{
    qDebug() << "Failed to start RTSP server:" << detail;
    const QString text = StreamingWorker::tr(
        "failed to start RTSP server on both random and standard ports\n\n"
        "Should the error persist, please contact technical support.");
    throw std::runtime_error(text.toUtf8().toStdString());
}

[[noreturn]] void failFileOpen(const QString &path)
{
    qDebug() << "Unable to open file" << path;
    const QString text = QString("failed to open file:\n\n%1\n\n"
                                 "Please verify that file exists and is accessible for reading.")
                             .arg(QDir::toNativeSeparators(path));
    throw std::runtime_error(text.toUtf8().toStdString());
}

bool isAnyAddress(const QString &address)
{
    return address.isEmpty() || QHostAddress(address) == QHostAddress(QHostAddress::AnyIPv4);
}

// The host written into the URL is found without sending anything: the machine gets the
// address on its own link from the control connection anyway.
QString urlHost(const QString &listenAddress)
{
    if (!isAnyAddress(listenAddress))
        return listenAddress;
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &interface : interfaces) {
        const auto flags = interface.flags();
        if (!(flags & QNetworkInterface::IsUp) || (flags & QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry &entry : interface.addressEntries()) {
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol)
                return entry.ip().toString();
        }
    }
    return QStringLiteral("127.0.0.1");
}

// The length of the file as MPEG audio, or a negative value when it is not MPEG audio.
// TagLib's isValid() accepts WAV, OGG, FLAC and even text; a frame with a sample rate and a
// length is what the payloader needs.
double probeMpegDuration(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    TagLib::MPEG::File file(name.constData(), true, TagLib::AudioProperties::Accurate);
    const TagLib::MPEG::Properties *properties = file.audioProperties();
    if (!properties || properties->sampleRate() <= 0 || properties->lengthInMilliseconds() <= 0)
        return -1;
    return properties->lengthInMilliseconds() / 1000.0;
}

void onNewSession(GstRTSPClient *, GstRTSPSession *session, gpointer)
{
    gst_rtsp_session_set_timeout(session, kSessionTimeoutSeconds);
}

void onClientConnected(GstRTSPServer *, GstRTSPClient *client, gpointer)
{
    g_signal_connect(client, "new-session", G_CALLBACK(onNewSession), nullptr);
}

GstRTSPFilterResult removeClient(GstRTSPServer *, GstRTSPClient *, gpointer)
{
    return GST_RTSP_FILTER_REMOVE;
}

void destroySource(GSource *&source)
{
    if (!source)
        return;
    g_source_destroy(source);
    g_source_unref(source);
    source = nullptr;
}

// Qt's GLib event dispatcher iterates GLib's default context on the application's thread, so
// sources attached there are served by the GUI thread's own sleep, with no polling timer. Qt
// without it (QT_NO_GLIB, or a platform with a dispatcher of its own) needs the timer.
bool qtIteratesDefaultContext()
{
    const QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        return false;
    const QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    return dispatcher && dispatcher->inherits("QEventDispatcherGlib");
}

} // namespace

// The GStreamer objects of one stream, attached either to the context that Qt's event loop
// iterates or to a context of their own that the worker's timer iterates.
struct StreamingContext
{
    explicit StreamingContext(bool shareQtContext);
    StreamingContext(const StreamingContext &) = delete;
    StreamingContext &operator=(const StreamingContext &) = delete;
    ~StreamingContext();

    const bool ownContext;
    GMainContext *mainContext;
    GstRTSPServer *server = nullptr;
    GSource *listenSource = nullptr;
    GSource *sessionWatch = nullptr;
    QString path;
    QString name;
    QString host;
    quint16 port = 0;

    void dispatchPending(int limit = kMaxDispatchesPerStep);
    GSource *bind(quint16 port, QString *error);
    void createServer(const QString &listenAddress);
    void mount(const QString &location, double duration, const QString &poolAddress);
};

StreamingContext::StreamingContext(bool shareQtContext)
    : ownContext(!shareQtContext),
      mainContext(shareQtContext ? g_main_context_ref(g_main_context_default()) : g_main_context_new())
{
}

// Closing a client and destroying a source release what they hold at once; nothing here needs
// the context to run. The shared context is never iterated: the teardown may run inside a slot
// that Qt's loop is dispatching from that very context, and re-entering it would run other
// sources, Qt's own among them, in the middle of that slot.
StreamingContext::~StreamingContext()
{
    if (server) {
        GList *kept = gst_rtsp_server_client_filter(server, removeClient, nullptr);
        g_list_free_full(kept, g_object_unref);
    }
    if (ownContext)
        dispatchPending();
    destroySource(listenSource);
    destroySource(sessionWatch);
    if (server)
        g_object_unref(server);
    if (ownContext)
        dispatchPending();
    g_main_context_unref(mainContext);
}

void StreamingContext::dispatchPending(int limit)
{
    for (int i = 0; i < limit && g_main_context_iteration(mainContext, FALSE); ++i) {
    }
}

void StreamingContext::createServer(const QString &listenAddress)
{
    server = gst_rtsp_server_new();
    gst_rtsp_server_set_address(server, listenAddress.toLatin1().constData());
    // No client threads: requests are handled where the main context is iterated.
    GstRTSPThreadPool *threads = gst_rtsp_server_get_thread_pool(server);
    gst_rtsp_thread_pool_set_max_threads(threads, 0);
    g_object_unref(threads);
    g_signal_connect(server, "client-connected", G_CALLBACK(onClientConnected), nullptr);
}

// Without the GError argument gst-rtsp-server 1.22 dereferences a null pointer when the bind
// fails, so it is always passed.
GSource *StreamingContext::bind(quint16 wanted, QString *error)
{
    gst_rtsp_server_set_service(server, QByteArray::number(wanted).constData());
    GError *failure = nullptr;
    GSource *source = gst_rtsp_server_create_source(server, nullptr, &failure);
    if (!source) {
        *error = QString("port %1: %2")
                     .arg(wanted)
                     .arg(failure ? QString::fromUtf8(failure->message) : QString("unknown"));
        g_clear_error(&failure);
    }
    return source;
}

void StreamingContext::mount(const QString &location, double duration, const QString &poolAddress)
{
    GstRTSPMediaFactory *factory =
        bga_media_factory_new(QFile::encodeName(location).constData(), duration, kSessionName,
                              kSessionInformation);
    gst_rtsp_media_factory_set_shared(factory, FALSE);
    gst_rtsp_media_factory_set_protocols(
        factory, GstRTSPLowerTrans(GST_RTSP_LOWER_TRANS_UDP | GST_RTSP_LOWER_TRANS_TCP));

    GstRTSPAddressPool *pool = gst_rtsp_address_pool_new();
    const QByteArray address = poolAddress.toLatin1();
    gst_rtsp_address_pool_add_range(pool, address.constData(), address.constData(),
                                    StreamingWorker::FirstRtpPort, StreamingWorker::LastRtpPort, 0);
    gst_rtsp_media_factory_set_address_pool(factory, pool);
    g_object_unref(pool);

    GstRTSPMountPoints *mounts = gst_rtsp_server_get_mount_points(server);
    gst_rtsp_mount_points_add_factory(mounts, ("/" + name).toUtf8().constData(), factory);
    g_object_unref(mounts);
}

StreamingWorker::StreamingWorker(QObject *parent)
    : QObject(parent), listenAddress_(QStringLiteral("0.0.0.0"))
{
    timer_.setInterval(kStepIntervalMs);
    connect(&timer_, &QTimer::timeout, this, &StreamingWorker::step);
}

StreamingWorker::~StreamingWorker()
{
    timer_.stop();
    context_.reset();
}

void StreamingWorker::setListenAddress(const QString &address)
{
    listenAddress_ = address;
}

QString StreamingWorker::listenAddress() const
{
    return listenAddress_;
}

void StreamingWorker::setPorts(quint16 preferred, quint16 fallback)
{
    preferredPort_ = preferred;
    fallbackPort_ = fallback;
}

void StreamingWorker::start(const QString &path)
{
    const GstreamerStatus &status = gstreamer();
    if (!status.usable)
        failServerStart(status.detail);

    const bool shareQtContext = qtIteratesDefaultContext();
    auto context = std::make_unique<StreamingContext>(shareQtContext);
    context->createServer(listenAddress_);
    QString firstError;
    QString secondError;
    context->listenSource = context->bind(preferredPort_, &firstError);
    if (!context->listenSource)
        context->listenSource = context->bind(fallbackPort_, &secondError);
    if (!context->listenSource)
        failServerStart(firstError + "; " + secondError);
    g_source_attach(context->listenSource, context->mainContext);
    GstRTSPSessionPool *sessions = gst_rtsp_server_get_session_pool(context->server);
    context->sessionWatch = gst_rtsp_session_pool_create_watch(sessions);
    g_object_unref(sessions);
    g_source_attach(context->sessionWatch, context->mainContext);
    context->port = static_cast<quint16>(gst_rtsp_server_get_bound_port(context->server));

    context->path = path;
    context->name = QString("%1%2").arg(kStreamPrefix).arg(++streamCounter);

    const double duration = probeMpegDuration(path);
    if (duration <= 0)
        failFileOpen(path);

    const QString poolAddress = isAnyAddress(listenAddress_) ? QString(GST_RTSP_ADDRESS_POOL_ANY_IPV4)
                                                             : listenAddress_;
    context->mount(path, duration, poolAddress);
    context->host = urlHost(listenAddress_);

    timer_.stop();
    context_ = std::move(context);
    emit started();
    if (context_->ownContext)
        timer_.start();
}

QString StreamingWorker::streamUrl() const
{
    if (!context_)
        return QString();
    QString url = "rtsp://" + context_->host;
    if (context_->port != StandardPort)
        url += ":" + QString::number(context_->port);
    return url + "/" + context_->name;
}

QString StreamingWorker::streamName() const
{
    return context_ ? context_->name : QString();
}

quint16 StreamingWorker::port() const
{
    return context_ ? context_->port : 0;
}

bool StreamingWorker::steppedByTimer() const
{
    return context_ && context_->ownContext;
}

int StreamingWorker::lastStreamNumber()
{
    return streamCounter;
}

void StreamingWorker::step()
{
    if (context_)
        context_->dispatchPending();
}
