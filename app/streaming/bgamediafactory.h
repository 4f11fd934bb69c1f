#ifndef BGAMEDIAFACTORY_H
#define BGAMEDIAFACTORY_H

// GLib and GStreamer only: Qt's "signals" keyword must not be defined before these headers,
// so users include this file before any Qt header.
#include <gst/rtsp-server/rtsp-server.h>

// A media factory that serves one MPEG audio file as payload type 14, each client with a
// pipeline of its own, and whose session description carries the given names and a range
// line with the given duration in the machine's fixed form.
GstRTSPMediaFactory *bga_media_factory_new(const char *location, double durationSeconds,
                                           const char *sessionName, const char *information);

#endif
