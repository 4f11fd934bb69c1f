// GLib before Qt: its headers use "signals" as a name.
#include <gst/gst.h>

#include "audiofixtures.h"

#include <QDir>
#include <QFile>

#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <utility>

namespace audiofixtures {

namespace {

// Sample rate and buffer size together set how many buffers make the requested length.
const int kRate = 44100;
const int kSamplesPerBuffer = 1024;
// Encoders can hang after a pipeline error; a fixture gives up instead.
const GstClockTime kDeadline = 20 * GST_SECOND;

// Returns the encoder part of a pipeline description for each kind; Ogg needs a muxer after the
// Vorbis encoder to give a file.
const char *encoderFor(Kind kind)
{
    switch (kind) {
    case Kind::Mp3: return "lamemp3enc target=bitrate cbr=true bitrate=128";
    case Kind::Mp2: return "twolamemp2enc bitrate=128";
    case Kind::Wav: return "wavenc";
    case Kind::Ogg: return "vorbisenc ! oggmux";
    case Kind::Flac: return "flacenc";
    }
    return "";
}

// Plays the pipeline and blocks until end of stream, an error, or kDeadline; returns an empty
// string on end of stream, otherwise why it stopped. The caller keeps its reference to the
// pipeline.
QString runPipeline(GstElement *pipeline)
{
    GstBus *bus = gst_element_get_bus(pipeline);
    QString failure;
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        failure = "the pipeline does not start";
    } else {
        // The filter drops every other bus message, so state changes and tags do not end the wait.
        GstMessage *message = gst_bus_timed_pop_filtered(
            bus, kDeadline, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
        if (!message) {
            failure = "the pipeline did not finish in time";
        } else {
            if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
                GError *error = nullptr;
                gst_message_parse_error(message, &error, nullptr);
                failure = QString::fromUtf8(error ? error->message : "unknown error");
                g_clear_error(&error);
            }
            gst_message_unref(message);
        }
    }
    // Set to NULL on every path, including a failed start, so the sink closes its file and the
    // elements release their resources.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(bus);
    return failure;
}

} // namespace

QString writeAudio(const QString &path, Kind kind, double seconds)
{
    GError *error = nullptr;
    // gst_init_check may be called on every use; a failure is returned as text like any other.
    if (!gst_init_check(nullptr, nullptr, &error)) {
        QString text = QString::fromUtf8(error ? error->message : "gst_init_check failed");
        g_clear_error(&error);
        return text;
    }
    // For 2.0 seconds: 2.0 × 44100 / 1024 = 86.13, truncated to 86 buffers, 88064 samples, about
    // 1.997 s; zero or negative lengths still give one buffer.
    const int buffers = qMax(1, int(seconds * kRate / kSamplesPerBuffer));
    // The file name is set as a property, never pasted into the description.
    const QByteArray description =
        QString("audiotestsrc num-buffers=%1 samplesperbuffer=%2 ! "
                "audio/x-raw,format=S16LE,rate=%3,channels=2 ! audioconvert ! %4 ! "
                "filesink name=sink")
            .arg(buffers)
            .arg(kSamplesPerBuffer)
            .arg(kRate)
            .arg(encoderFor(kind))
            .toUtf8();
    // A null result means the description failed; a non-null result can still carry a non-fatal
    // error, cleared just below.
    GstElement *pipeline = gst_parse_launch(description.constData(), &error);
    if (!pipeline) {
        QString text = QString::fromUtf8(error ? error->message : "gst_parse_launch failed");
        g_clear_error(&error);
        return text;
    }
    g_clear_error(&error);
    // gst_bin_get_by_name returns a new reference, dropped once the location is set.
    GstElement *sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    // QFile::encodeName gives the path in the local file-name encoding the sink expects.
    g_object_set(sink, "location", QFile::encodeName(path).constData(), nullptr);
    gst_object_unref(sink);
    const QString failure = runPipeline(pipeline);
    gst_object_unref(pipeline);
    return failure;
}

bool writeText(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // Truncates any existing file; true only when every byte was written.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

static TagLib::String tagString(const QString &text)
{
    // Passing through UTF-8 keeps characters outside Latin-1.
    return TagLib::String(text.toUtf8().constData(), TagLib::String::UTF8);
}

bool writeId3v2(const QString &path, const QString &title, const QString &artist)
{
    // false skips reading audio properties; only the tags are changed.
    TagLib::MPEG::File file(QFile::encodeName(path).constData(), false);
    if (!file.isOpen())
        return false;
    // true creates an ID3v2 tag when the file has none.
    TagLib::ID3v2::Tag *tag = file.ID3v2Tag(true);
    if (!title.isEmpty())
        tag->setTitle(tagString(title));
    if (!artist.isEmpty())
        tag->setArtist(tagString(artist));
    // Saving with TagLib's default strips tag kinds other than ID3v2.
    return file.save(TagLib::MPEG::File::ID3v2);
}

bool writeId3v1(const QString &path, const QString &title, const QString &artist)
{
    TagLib::MPEG::File file(QFile::encodeName(path).constData(), false);
    if (!file.isOpen())
        return false;
    TagLib::ID3v1::Tag *tag = file.ID3v1Tag(true);
    // toLatin1 turns characters outside Latin-1 into '?', hence the header's precondition.
    tag->setTitle(TagLib::String(title.toLatin1().constData(), TagLib::String::Latin1));
    tag->setArtist(TagLib::String(artist.toLatin1().constData(), TagLib::String::Latin1));
    return file.save(TagLib::MPEG::File::ID3v1);
}

bool writeTagText(const QString &path, TagText kind, const QByteArray &title, const QByteArray &artist)
{
    TagLib::MPEG::File file(QFile::encodeName(path).constData(), false);
    if (!file.isOpen())
        return false;
    // In the 8-bit fields each byte becomes one Latin-1 character, so code-page bytes are stored
    // unchanged; Unicode fields read the bytes as UTF-8.
    const bool eightBit = kind == TagText::Id3v2EightBit || kind == TagText::Id3v1;
    const auto text = [eightBit](const QByteArray &bytes) {
        return TagLib::String(bytes.toStdString(), eightBit ? TagLib::String::Latin1 : TagLib::String::UTF8);
    };
    if (kind == TagText::Id3v1) {
        TagLib::ID3v1::Tag *tag = file.ID3v1Tag(true);
        tag->setTitle(text(title));
        tag->setArtist(text(artist));
        return file.save(TagLib::MPEG::File::ID3v1);
    }
    const TagLib::String::Type encoding = kind == TagText::Id3v2EightBit ? TagLib::String::Latin1
                                          : kind == TagText::Id3v2Utf8   ? TagLib::String::UTF8
                                                                         : TagLib::String::UTF16;
    TagLib::ID3v2::Tag *tag = file.ID3v2Tag(true);
    // TIT2 is the ID3v2 title frame and TPE1 the lead artist frame; old frames are removed first
    // so each field has exactly one frame.
    for (const auto &field : {std::make_pair("TIT2", title), std::make_pair("TPE1", artist)}) {
        tag->removeFrames(field.first);
        // addFrame hands the frame to the tag, which deletes it.
        auto *frame = new TagLib::ID3v2::TextIdentificationFrame(field.first, encoding);
        frame->setText(text(field.second));
        tag->addFrame(frame);
    }
    return file.save(TagLib::MPEG::File::ID3v2);
}

double mpegDuration(const QString &path)
{
    // true reads audio properties; Accurate scans the stream instead of estimating from its start.
    TagLib::MPEG::File file(QFile::encodeName(path).constData(), true,
                            TagLib::AudioProperties::Accurate);
    const auto *properties = file.audioProperties();
    // Returns -1 for an unreadable file or one without a usable stream.
    if (!properties || properties->sampleRate() <= 0 || properties->lengthInMilliseconds() <= 0)
        return -1;
    // Milliseconds to seconds: 2000 ms gives 2.0.
    return properties->lengthInMilliseconds() / 1000.0;
}

namespace {
// A std::numpunct facet with which 1234567.5 prints as "1.234.567,5": groups of three digits split
// by '.', and ',' before the fraction.
class CommaPunct : public std::numpunct<char>
{
protected:
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};
} // namespace

std::locale commaLocale()
{
    // The locale takes ownership of the facet created here.
    return std::locale(std::locale::classic(), new CommaPunct);
}

int openDescriptorCount()
{
    // Linux only: one entry per open descriptor; System is needed because the entries are symbolic
    // links that often point to sockets or pipes, not files.
    return int(QDir("/proc/self/fd").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size());
}

int threadCount()
{
    // Linux only: one directory per thread of this process.
    return int(QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

static int bindSocket(const char *address, std::uint16_t port, bool udp)
{
    // SOCK_CLOEXEC keeps child processes from inheriting the socket.
    int fd = ::socket(AF_INET, (udp ? SOCK_DGRAM : SOCK_STREAM) | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    ::inet_pton(AF_INET, address, &addr.sin_addr);
    // A TCP socket must also listen to hold the port the way a server would; on any failure the
    // socket is closed and -1 returned.
    if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0
        || (!udp && ::listen(fd, 4) != 0)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Binds and releases at once, so the answer holds only for that moment.
bool canBind(const char *address, std::uint16_t port, bool udp)
{
    const int fd = bindSocket(address, port, udp);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

PortBlocker::PortBlocker(const char *address, std::uint16_t port)
{
    // Port 0 lets the system choose; getsockname then reads the port actually bound, and port_
    // stays 0 when binding fails.
    fd_ = bindSocket(address, port, false);
    if (fd_ >= 0) {
        sockaddr_in addr{};
        socklen_t length = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr *>(&addr), &length);
        port_ = ntohs(addr.sin_port);
    }
}

PortBlocker::~PortBlocker()
{
    if (fd_ >= 0)
        ::close(fd_);
}

} // namespace audiofixtures
