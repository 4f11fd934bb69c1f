/*
 * Serves one MPEG audio file over RTSP with two GObject subclasses: a media factory whose
 * create_element builds a filesrc → mpegaudioparse → rtpmpapay bin, and a media that rewrites the
 * session description. bga_media_factory_new stores the path and a BgaDescription, and sets the
 * factory's media type to BgaMedia. For each media it makes, configure copies the factory's
 * description into that media. Later, setup_sdp lets GStreamer write its description first, then
 * replaces the session name, the information line and every range attribute from that copy.
 */
#include "bgamediafactory.h"

#include "sdprange.h"

#include <gst/sdp/gstsdpmessage.h>

#include <string>

// What each client's session description says besides GStreamer's own lines. GObject
// instances start zero-filled, so an unset description holds nulls and 0.
struct BgaDescription
{
    gchar *sessionName;
    gchar *information;
    gdouble duration;
};

static void description_clear(BgaDescription *d)
{
    // g_clear_pointer frees the string and sets the field to null, so clearing twice, or clearing
    // a description that was never set, does nothing more.
    g_clear_pointer(&d->sessionName, g_free);
    g_clear_pointer(&d->information, g_free);
    d->duration = 0;
}

static void description_set(BgaDescription *d, const char *sessionName, const char *information,
                            gdouble duration)
{
    // Clearing first frees the strings of an earlier set. g_strdup of null gives null, so a name
    // not given stays unset, and setup_sdp then keeps GStreamer's own line.
    description_clear(d);
    d->sessionName = g_strdup(sessionName);
    d->information = g_strdup(information);
    d->duration = duration;
}

// --- the media: rewrites the session description ------------------------------------------

struct BgaMedia
{
    GstRTSPMedia parent;
    // The media's own copy, made with g_strdup in the factory's configure, so its strings are
    // freed with the media and not with the factory.
    BgaDescription description;
};

struct BgaMediaClass
{
    GstRTSPMediaClass parent_class;
};

G_DEFINE_TYPE(BgaMedia, bga_media, GST_TYPE_RTSP_MEDIA)

#define BGA_TYPE_MEDIA (bga_media_get_type())
#define BGA_MEDIA(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), BGA_TYPE_MEDIA, BgaMedia))
#define BGA_IS_MEDIA(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), BGA_TYPE_MEDIA))

static void bga_media_init(BgaMedia *) {}

static void bga_media_finalize(GObject *object)
{
    // The strings are freed before chaining up to the parent's finalize.
    description_clear(&BGA_MEDIA(object)->description);
    G_OBJECT_CLASS(bga_media_parent_class)->finalize(object);
}

static void remove_attributes(GstSDPMessage *sdp, const char *key)
{
    // Walks from the last index down, so removing an attribute shifts no index still to be
    // visited: with three attributes, i takes 2, 1, 0. With none, the loop body never runs.
    for (guint i = gst_sdp_message_attributes_len(sdp); i-- > 0;) {
        if (g_strcmp0(gst_sdp_message_get_attribute(sdp, i)->key, key) == 0)
            gst_sdp_message_remove_attribute(sdp, i);
    }
}

static void remove_media_attributes(GstSDPMedia *media, const char *key)
{
    for (guint i = gst_sdp_media_attributes_len(media); i-- > 0;) {
        if (g_strcmp0(gst_sdp_media_get_attribute(media, i)->key, key) == 0)
            gst_sdp_media_remove_attribute(media, i);
    }
}

// GStreamer writes an open range for MPEG audio; the machine shows the length it finds in
// the session-level line, so that line carries our own probe's duration.
static void write_range(GstSDPMessage *sdp, float duration)
{
    remove_attributes(sdp, "range");
    // An empty value adds no line, so the session is then left with no range at all.
    const std::string value = sdprange::attributeValue(sdprange::sessionLine(duration));
    if (!value.empty())
        gst_sdp_message_add_attribute(sdp, "range", value.c_str());

    // Each media line gets a subsession range whose own duration equals the session's.
    sdprange::Subsession subsession;
    subsession.parentDuration = duration;
    subsession.duration = duration;
    const std::string own = sdprange::attributeValue(sdprange::subsessionLine(subsession));
    for (guint i = 0; i < gst_sdp_message_medias_len(sdp); ++i) {
        // The media belongs to sdp and is changed in place, so the const pointer the getter
        // returns is cast away.
        GstSDPMedia *media = const_cast<GstSDPMedia *>(gst_sdp_message_get_media(sdp, i));
        remove_media_attributes(media, "range");
        if (!own.empty())
            gst_sdp_media_add_attribute(media, "range", own.c_str());
    }
}

static gboolean bga_media_setup_sdp(GstRTSPMedia *media, GstSDPMessage *sdp, GstSDPInfo *info)
{
    // The parent runs first, so the lines that GStreamer writes exist and can be replaced.
    if (!GST_RTSP_MEDIA_CLASS(bga_media_parent_class)->setup_sdp(media, sdp, info))
        return FALSE;
    const BgaDescription &description = BGA_MEDIA(media)->description;
    if (description.sessionName)
        gst_sdp_message_set_session_name(sdp, description.sessionName);
    if (description.information)
        gst_sdp_message_set_information(sdp, description.information);
    // Narrowed to float for sdprange. An unset description gives 0 here.
    write_range(sdp, static_cast<float>(description.duration));
    return TRUE;
}

static void bga_media_class_init(BgaMediaClass *klass)
{
    G_OBJECT_CLASS(klass)->finalize = bga_media_finalize;
    GST_RTSP_MEDIA_CLASS(klass)->setup_sdp = bga_media_setup_sdp;
}

// --- the factory: builds the pipeline and hands its description to each media ---------------

struct BgaMediaFactory
{
    GstRTSPMediaFactory parent;
    gchar *location;
    BgaDescription description;
};

struct BgaMediaFactoryClass
{
    GstRTSPMediaFactoryClass parent_class;
};

G_DEFINE_TYPE(BgaMediaFactory, bga_media_factory, GST_TYPE_RTSP_MEDIA_FACTORY)

#define BGA_TYPE_MEDIA_FACTORY (bga_media_factory_get_type())
#define BGA_MEDIA_FACTORY(obj) \
    (G_TYPE_CHECK_INSTANCE_CAST((obj), BGA_TYPE_MEDIA_FACTORY, BgaMediaFactory))

static void bga_media_factory_init(BgaMediaFactory *) {}

static void bga_media_factory_finalize(GObject *object)
{
    BgaMediaFactory *factory = BGA_MEDIA_FACTORY(object);
    g_free(factory->location);
    description_clear(&factory->description);
    G_OBJECT_CLASS(bga_media_factory_parent_class)->finalize(object);
}

// Elements are made one by one with the path as a property: a pipeline description would
// need the path quoted, and quotes, '!' and spaces are all legal in file names.
static GstElement *bga_media_factory_create_element(GstRTSPMediaFactory *factory,
                                                    const GstRTSPUrl *)
{
    BgaMediaFactory *self = BGA_MEDIA_FACTORY(factory);
    GstElement *source = gst_element_factory_make("filesrc", nullptr);
    GstElement *parser = gst_element_factory_make("mpegaudioparse", nullptr);
    // gst-rtsp-server finds a stream's payloader by the element name pay0, pay1 and so on, so this
    // name is required.
    GstElement *payloader = gst_element_factory_make("rtpmpapay", "pay0");
    if (!source || !parser || !payloader) {
        // None of these is in a bin yet, so each element that was made is unreffed on its own.
        for (GstElement *element : {source, parser, payloader}) {
            if (element)
                gst_object_unref(element);
        }
        return nullptr;
    }
    g_object_set(source, "location", self->location, nullptr);
    // 14 is the static RTP payload type for MPEG audio.
    g_object_set(payloader, "pt", 14u, nullptr);

    GstElement *bin = gst_bin_new(nullptr);
    gst_bin_add_many(GST_BIN(bin), source, parser, payloader, nullptr);
    if (!gst_element_link_many(source, parser, payloader, nullptr)) {
        // After gst_bin_add_many the bin owns all three elements, so unreffing the bin frees them
        // too.
        gst_object_unref(bin);
        return nullptr;
    }
    return bin;
}

static void bga_media_factory_configure(GstRTSPMediaFactory *factory, GstRTSPMedia *media)
{
    GST_RTSP_MEDIA_FACTORY_CLASS(bga_media_factory_parent_class)->configure(factory, media);
    // Only a BgaMedia has a description to fill. Any other media keeps GStreamer's lines.
    if (!BGA_IS_MEDIA(media))
        return;
    const BgaDescription &from = BGA_MEDIA_FACTORY(factory)->description;
    // A copy rather than a shared pointer, so each media owns its strings.
    description_set(&BGA_MEDIA(media)->description, from.sessionName, from.information, from.duration);
}

static void bga_media_factory_class_init(BgaMediaFactoryClass *klass)
{
    G_OBJECT_CLASS(klass)->finalize = bga_media_factory_finalize;
    GstRTSPMediaFactoryClass *factoryClass = GST_RTSP_MEDIA_FACTORY_CLASS(klass);
    factoryClass->create_element = bga_media_factory_create_element;
    factoryClass->configure = bga_media_factory_configure;
}

GstRTSPMediaFactory *bga_media_factory_new(const char *location, double durationSeconds,
                                           const char *sessionName, const char *information)
{
    auto *factory = static_cast<BgaMediaFactory *>(g_object_new(BGA_TYPE_MEDIA_FACTORY, nullptr));
    factory->location = g_strdup(location);
    description_set(&factory->description, sessionName, information, durationSeconds);
    GstRTSPMediaFactory *base = GST_RTSP_MEDIA_FACTORY(factory);
    // Without this, the factory would make plain medias, configure's BGA_IS_MEDIA check would
    // fail, and the description would never be applied.
    gst_rtsp_media_factory_set_media_gtype(base, BGA_TYPE_MEDIA);
    return base;
}
