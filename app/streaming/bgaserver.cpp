#include "bgaserver.h"

#include "bgafilelist.h"
#include "streamingworker.h"

#include <QDebug>
#include <QRegularExpression>

#include <stdexcept>

BGAServer::BGAServer(QObject *parent) : QObject(parent) {}

BGAServer::~BGAServer()
{
    if (device_)
        device_->bgaStop();
    delete worker_;
}

void BGAServer::setDeviceControl(QimDeviceControl *control)
{
    if (device_)
        disconnect(device_, nullptr, this, nullptr);
    device_ = control;
    if (device_)
        connect(device_, &QimDeviceControl::bgaStateChanged, this, &BGAServer::onBgaStateChanged);
}

void BGAServer::setStreamListenAddress(const QString &address)
{
    listenAddress_ = address;
}

void BGAServer::setInterfaceLanguage(QLocale::Language language)
{
    interfaceLanguage_ = language;
}

QVariantList BGAServer::buildFileList(QList<QUrl> urls)
{
    return bgafiles::buildFileList(urls, interfaceLanguage_);
}

void BGAServer::start(QVariantMap item)
{
    startStreaming(item.value("filepath").toString());
}

void BGAServer::pause()
{
    if (device_)
        device_->bgaPause();
}

void BGAServer::resume()
{
    if (device_)
        device_->bgaResume();
}

void BGAServer::stop()
{
    if (device_)
        device_->bgaStop();
    resetState();
}

int BGAServer::state()
{
    return state_;
}

void BGAServer::setVolume(int value)
{
    if (device_)
        device_->bgaVolume(value);
}

void BGAServer::resetState()
{
    delete worker_;
    worker_ = nullptr;
    streamSeen_ = false;
}

QString BGAServer::urlForMachine(const QString &serverUrl, const QString &localIp)
{
    static const QRegularExpression pattern(
        "^rtsp://((?:[0-9]{1,3})+\\.(?:[0-9]{1,3})+\\.(?:[0-9]{1,3})+\\.(?:[0-9]{1,3})+)"
        "(:[0-9]{1,5})?/(.+)$");
    if (localIp.isEmpty())
        return serverUrl;
    const QRegularExpressionMatch match = pattern.match(serverUrl);
    // The host is compared whole: 10.0.0.1 is not the host of a URL on 10.0.0.15.
    if (!match.hasMatch() || match.captured(1) == localIp)
        return serverUrl;
    return QString("rtsp://%1%2/%3").arg(localIp, match.captured(2), match.captured(3));
}

bool BGAServer::urlNamesStream(const QString &url, const QString &streamName)
{
    if (streamName.isEmpty())
        return false;
    return QUrl(url).path().split('/', Qt::SkipEmptyParts).contains(streamName);
}

void BGAServer::onBgaStateChanged(QimBgaState state, QString url, int position, int duration)
{
    if (state != state_) {
        state_ = state;
        emit stateChanged(state_);
    }
    const bool ours = worker_ && urlNamesStream(url, worker_->streamName());
    if (ours && state_ == QimBgaPlaying)
        emit progress(qlonglong(position), qlonglong(duration));
    // Idle alone does not say that our file ended: the machine also reports idle for a stream
    // we stopped ourselves (with an empty URL) and for streams started before ours. Taking
    // those for an end made the view switch files again and again.
    if (ours && (state == QimBgaPlaying || state == QimBgaPaused)) {
        streamSeen_ = true;
    } else if (state == QimBgaIdle && streamSeen_ && (ours || url.isEmpty())) {
        streamSeen_ = false;
        emit finished(true);
    }
}

void BGAServer::startStreaming(const QString &path)
{
    // The previous stream's ports are freed before the new server opens any.
    StreamingWorker *next = new StreamingWorker;
    if (!listenAddress_.isEmpty())
        next->setListenAddress(listenAddress_);
    delete worker_;
    worker_ = next;
    streamSeen_ = false;
    try {
        worker_->start(path);
    } catch (const std::runtime_error &failure) {
        resetState();
        emit error(QString::fromUtf8(failure.what()));
        return;
    }
    const QString url = urlForMachine(worker_->streamUrl(), device_ ? device_->localIp() : QString());
    qDebug() << "Stream URL:" << url;
    if (!device_)
        return;
    // A stream the machine was never told about would wait for it for ever, shown as playing.
    const int sent = device_->bgaPlayUrl(url);
    if (sent != 0) {
        qWarning() << "The machine did not take the stream:" << sent;
        resetState();
        emit error(tr("the machine is not connected or did not take the command to play the stream"));
    }
}
