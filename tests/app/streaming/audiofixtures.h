// Audio files made on the spot for the background-music tests (nothing binary is kept in the
// tree), and small probes of the process's own resources.
#pragma once

#include <QString>

#include <cstdint>
#include <locale>

namespace audiofixtures {

enum class Kind { Mp3, Mp2, Wav, Ogg, Flac };

// Writes a sine tone of the given length; returns an empty string, or what went wrong.
QString writeAudio(const QString &path, Kind kind, double seconds);

// Writes a file that is not audio at all.
bool writeText(const QString &path, const QByteArray &bytes);

// Writes the title and artist into an MPEG file's ID3v2 tag (Unicode); an empty text leaves
// that field out.
bool writeId3v2(const QString &path, const QString &title, const QString &artist);
// Writes an ID3v1 tag, whose text is 8-bit; the characters must be Latin-1.
bool writeId3v1(const QString &path, const QString &title, const QString &artist);

// The tag fields a title and an artist can be written in: ID3v2 frames with text encoding 0
// (8-bit), 3 (UTF-8) or 1 (UTF-16), or an ID3v1 tag (8-bit).
enum class TagText { Id3v2EightBit, Id3v2Utf8, Id3v2Utf16, Id3v1 };
// Makes the tag of that kind the MPEG file's only tag: an 8-bit field gets the bytes as they
// are (a code page's, say), a Unicode field the text of the bytes read as UTF-8.
bool writeTagText(const QString &path, TagText kind, const QByteArray &title, const QByteArray &artist);

// The duration that the MPEG probe finds, in seconds; negative when it finds none.
double mpegDuration(const QString &path);

// A locale like many European ones: comma as the decimal point, '.' grouping thousands.
std::locale commaLocale();

int openDescriptorCount();
int threadCount();

// True when a TCP listener (or, with udp, a UDP socket) can be bound on address:port now.
bool canBind(const char *address, std::uint16_t port, bool udp = false);

// Holds a TCP listener on address:port for its lifetime.
class PortBlocker
{
public:
    PortBlocker(const char *address, std::uint16_t port);
    ~PortBlocker();
    PortBlocker(const PortBlocker &) = delete;
    PortBlocker &operator=(const PortBlocker &) = delete;
    bool holds() const { return fd_ >= 0; }
    std::uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

} // namespace audiofixtures
