/*
 * Discovery: probe datagrams to UDP 2201 every 5000 ms until a machine answers with a
 * compatible protocol version; its address becomes the host of the control connection.
 */
#include "qim_context.h"

#include <stdlib.h>
#include <string.h>

#define QIM_REPLY_SIZE 60
#define QIM_VERSION_OFFSET 56

static uint32_t read_le32(const uint8_t *p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

void qim_discovery_probe(uint8_t out[12])
{
    memset(out, 0, 12);
    uint32_t magic = QIM_API_DISCOVERY_MAGIC;
    for (int i = 0; i < 4; i++)
        out[i] = (uint8_t)(magic >> (8 * i));
}

int qim_parse_discovery_reply(const uint8_t *data, size_t len, uint32_t *version)
{
    if (!data || len != QIM_REPLY_SIZE || read_le32(data) != QIM_API_DISCOVERY_MAGIC)
        return 0;
    *version = read_le32(data + QIM_VERSION_OFFSET);
    return 1;
}

static int add_target(qim_ip4_text *targets, int max, int *n, const char *text)
{
    if (*n >= max)
        return 0;
    snprintf(targets[*n].text, sizeof targets[*n].text, "%s", text);
    (*n)++;
    return 1;
}

int qim_discovery_targets(const uv_interface_address_t *interfaces, int count,
                          qim_ip4_text *targets, int max)
{
    int n = 0;
    add_target(targets, max, &n, QIM_DISCOVERY_MULTICAST);
    add_target(targets, max, &n, "255.255.255.255");
    for (int i = count - 1; i >= 0; i--) {
        const uv_interface_address_t *entry = &interfaces[i];
        if (entry->is_internal || entry->address.address4.sin_family != AF_INET)
            continue;
        char text[16];
        if (uv_ip4_name(&entry->address.address4, text, sizeof text) != 0)
            continue;
        unsigned a, b, c, d;
        if (sscanf(text, "%u.%u.%u.%u", &a, &b, &c, &d) != 4)
            continue;
        if (a == 0 && b == 0 && c == 0 && d == 0)
            continue;
        /* every interface is taken as a /24 network */
        char subnet[16];
        snprintf(subnet, sizeof subnet, "%u.%u.%u.255", a & 0xFF, b & 0xFF, c & 0xFF);
        if (!add_target(targets, max, &n, subnet))
            break;
    }
    return n;
}

/* Each probe has a request of its own, so none is reused while in flight. */
typedef struct probe_send {
    uv_udp_send_t req;
    uint8_t bytes[12];
} probe_send;

static void on_probe_sent(uv_udp_send_t *req, int status)
{
    (void)status; /* probe send failures are not reported */
    free(req);
}

static void send_probe(const char *address)
{
    struct sockaddr_in to;
    if (uv_ip4_addr(address, QIM_API_DISCOVERY_PORT, &to) != 0)
        return;
    probe_send *probe = malloc(sizeof *probe);
    if (!probe)
        return;
    qim_discovery_probe(probe->bytes);
    uv_buf_t buf = uv_buf_init((char *)probe->bytes, sizeof probe->bytes);
    if (uv_udp_send(&probe->req, &qim_ctx->udp, &buf, 1, (const struct sockaddr *)&to,
                    on_probe_sent) != 0)
        free(probe);
}

static void send_network_wide_probes(void)
{
    uv_interface_address_t *interfaces = NULL;
    int count = 0;
    if (uv_interface_addresses(&interfaces, &count) != 0) {
        interfaces = NULL;
        count = 0;
    }
    int max = count + 2;
    qim_ip4_text *targets = malloc(sizeof *targets * (size_t)max);
    if (targets) {
        int n = qim_discovery_targets(interfaces, count, targets, max);
        for (int i = 0; i < n; i++) {
            if (i == 1) /* from the limited broadcast on */
                uv_udp_set_broadcast(&qim_ctx->udp, 1);
            send_probe(targets[i].text);
        }
        free(targets);
    }
    if (interfaces)
        uv_free_interface_addresses(interfaces, count);
}

static int discovery_running(const qim_context *ctx)
{
    return ctx->state == QIM_API_STATE_DISCOVERING ||
           (ctx->state == QIM_API_STATE_ERROR && ctx->rediscovery);
}

static void on_discovery_reply(uv_udp_t *handle, ssize_t nread, const uv_buf_t *buf,
                               const struct sockaddr *from, unsigned flags);

static void udp_alloc(uv_handle_t *handle, size_t suggested, uv_buf_t *buf)
{
    (void)handle;
    (void)suggested;
    *buf = uv_buf_init(qim_ctx->udp_buffer, sizeof qim_ctx->udp_buffer);
}

static void on_discovery_timer(uv_timer_t *timer)
{
    (void)timer;
    qim_context *ctx = qim_ctx;
    if (ctx->udp_status != QIM_HANDLE_OPEN || !discovery_running(ctx))
        return;
    uv_udp_recv_stop(&ctx->udp);
    if (ctx->host && ctx->host[0])
        send_probe(ctx->host); /* a configured address is the only one probed */
    else
        send_network_wide_probes();
    uv_udp_recv_start(&ctx->udp, udp_alloc, on_discovery_reply);
    qim_discovery_arm(QIM_DISCOVERY_INTERVAL_MS);
}

void qim_discovery_arm(uint64_t delay_ms)
{
    uv_timer_start(&qim_ctx->discovery_timer, on_discovery_timer, delay_ms, 0);
}

static void on_discovery_reply(uv_udp_t *handle, ssize_t nread, const uv_buf_t *buf,
                               const struct sockaddr *from, unsigned flags)
{
    qim_context *ctx = qim_ctx;
    if (uv_is_closing((uv_handle_t *)handle) || nread <= 0 || !from || (flags & UV_UDP_PARTIAL))
        return;
    uint32_t version;
    if (!qim_parse_discovery_reply((const uint8_t *)buf->base, (size_t)nread, &version))
        return;
    if (from->sa_family != AF_INET)
        return;
    /* Only while discovery runs: a late answer after a disconnect or while connected is dropped. */
    if (!discovery_running(ctx))
        return;
    char sender[16];
    if (uv_ip4_name((const struct sockaddr_in *)from, sender, sizeof sender) != 0)
        return;

    if (version < QIM_API_PROTOCOL_VERSION_MIN || version > QIM_API_PROTOCOL_VERSION_MAX) {
        uv_timer_stop(&ctx->discovery_timer);
        ctx->rediscovery = 0;
        ctx->state = QIM_API_STATE_ERROR;
        /* the caller tells an old machine from a newer one by it */
        qim_api_event *event = qim_event_new(QIM_API_EVENT_ERROR, 0);
        if (event) {
            event->u.error.code = QIM_API_ERROR_INCOMPATIBLE_VERSION;
            event->u.error.protocol_version = version;
            qim_push_event(event);
        }
    } else {
        char *host = strdup(sender);
        if (!host)
            return; /* keep looking; the next round may fare better */
        free(ctx->host);
        ctx->host = host;
        ctx->state = QIM_API_STATE_CONNECTING;
        ctx->rediscovery = 0;
        uv_timer_stop(&ctx->discovery_timer);
        /* the silence watch covers the connection attempt from here */
        ctx->last_data = qim_now();
        qim_tcp_connect_host();
    }
    uv_udp_recv_stop(&ctx->udp);
}

int qim_api_connect(const char *host)
{
    qim_context *ctx = qim_ctx;
    if (!ctx)
        return QIM_API_ERROR_NOT_INITIALIZED;
    if (!host)
        return -1;
    struct sockaddr_in check;
    if (host[0] && uv_ip4_addr(host, QIM_API_DISCOVERY_PORT, &check) != 0)
        return -1; /* never probe something that is not an address */
    char *copy = strdup(host);
    if (!copy)
        return QIM_API_ERROR_NO_MEMORY;

    /* Whatever ran before (a connection, a failed one, an earlier discovery) ends here, and
     * its handles finish closing before they are initialised again. */
    uv_timer_stop(&ctx->discovery_timer);
    uv_timer_stop(&ctx->player_state_timer);
    qim_sync_abort();
    qim_read_stop();
    qim_close_handles();
    qim_finish_closes();
    qim_str_free(ctx->partial);
    ctx->partial = NULL;

    free(ctx->host);
    ctx->host = copy;
    ctx->rediscovery = 0;
    ctx->state = QIM_API_STATE_DISCOVERING;

    uv_udp_init(&ctx->loop, &ctx->udp);
    ctx->udp_status = QIM_HANDLE_OPEN;
    struct sockaddr_in any;
    uv_ip4_addr("0.0.0.0", 0, &any);
    if (uv_udp_bind(&ctx->udp, (const struct sockaddr *)&any, 0) != 0) {
        qim_fail_link(QIM_API_ERROR_UDP_BIND);
        return -1;
    }
    qim_discovery_arm(0);
    return 0;
}
