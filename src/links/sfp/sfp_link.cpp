// Start and end of the SFP link: three TCP connections to the device (1024 commands, 1025 samples
// out, 1026 samples in), the channel count asked once, and the link's operations table.
#include <sys/socket.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "common/log.h"
#include "links/link_commands.h"
#include "links/sfp/sfp_handle.h"

namespace {

using tamlo::sfp::sfp_handle;

// Large kernel buffers on the two sample connections keep a full-rate stream moving while the
// caller is between calls; the kernel caps them at its own maximum. Failures cost speed only.
void set_data_buffers(const sfp_handle &h) {
    const int size = tamlo::sfp::kDataSocketBuffer;
    if (::setsockopt(h.sock[0], SOL_SOCKET, SO_SNDBUF, &size, sizeof size) != 0) std::perror("setsockopt:");
    if (::setsockopt(h.sock[1], SOL_SOCKET, SO_RCVBUF, &size, sizeof size) != 0) std::perror("setsockopt:");
}

void close_all(sfp_handle &h) {
    tamlo::sfp::close_socket(h.cmd_sock);
    tamlo::sfp::close_socket(h.sock[0]);  // already -1 when a failed transmit closed it
    tamlo::sfp::close_socket(h.sock[1]);
}

extern const transport_ops kSfpOps;

}  // namespace

int init_interface_sfp(transport_handle *th) {
    auto *param = static_cast<sfp_open_param *>(th->open_param);
    std::unique_ptr<sfp_handle> h;
    try {
        h = std::make_unique<sfp_handle>();
    } catch (const std::bad_alloc &) {
        TLOG(LOG_ERROR, "Could not malloc handle.\n");
        return -19;
    }
    std::memcpy(h->address, param->address, sizeof h->address - 1);
    h->rx_cyclic = param->rx_cyclic;

    h->nsamples_recv_frame =
        param->nsamples_recv_frame <= tamlo::sfp::kMaxRecvFrame ? param->nsamples_recv_frame : kDefaultRecvFrame;
    TLOG(LOG_INFO, "handle->nsamples_recv_frame:[%u].\n", h->nsamples_recv_frame);
    if (h->nsamples_recv_frame < tamlo::sfp::kMinRecvFrame) {
        // Smaller frames make the receive limit wrap (0 would divide by zero).
        TLOG(LOG_ERROR, "nsamples_recv_frame %u is too small: the sfp link needs at least %u samples per frame.\n",
             h->nsamples_recv_frame, tamlo::sfp::kMinRecvFrame);
        return -19;
    }
    h->max_tx_nsamples = tamlo::sfp::kMaxTxSamples;
    h->max_rx_nsamples = tamlo::sfp::max_rx_samples(h->nsamples_recv_frame);
    TLOG(LOG_INFO, "handle->max_tx_nsamples:[%d].\n", static_cast<int>(h->max_tx_nsamples));
    TLOG(LOG_INFO, "handle->max_rx_nsamples:[%d].\n", static_cast<int>(h->max_rx_nsamples));

    h->cmd_sock = init_tcp_socket(h->address, tamlo::sfp::kCommandPort);
    if (h->cmd_sock < 0) {
        TLOG(LOG_ERROR, "Could not open sfp cmd device.\n");
        return -19;
    }
    h->sock[0] = init_tcp_socket(h->address, tamlo::sfp::kSamplesOutPort);
    if (h->sock[0] >= 0) h->sock[1] = init_tcp_socket(h->address, tamlo::sfp::kSamplesInPort);
    if (h->sock[0] < 0 || h->sock[1] < 0) {
        TLOG(LOG_ERROR, "Could not open sfp data device.\n");
        close_all(*h);
        return -19;
    }
    set_data_buffers(*h);

    th->priv = h.get();
    th->ops = kSfpOps;

    uint32_t channels = 0;
    if (sfp_cmd_send_then_recv(th, 0, tamlo::link_cmd::kChannelCount, &channels, 4, 0) == 0) {
        TLOG(LOG_ERROR, "[%s]read the num of channel from subdev, using [channel:%u]\n", "init_interface_sfp",
             channels);
        h->nchips = channels / 2;
    } else {
        TLOG(LOG_ERROR, "[%s]Can't read the num of channel from subdev, using default[channel:4]\n",
             "init_interface_sfp");
        h->nchips = 2;
    }
    h->nsubdev = 1;
    h->rx.nsamples_recv_frame = h->nsamples_recv_frame;
    tamlo::rxmask::attach(th, &h->rx);
    param->nsubdev = 1;
    param->nchips = static_cast<uint8_t>(h->nchips);
    h.release();  // owned by th->priv until deinit_interface_sfp
    return 0;
}

int deinit_interface_sfp(transport_handle *th) {
    std::unique_ptr<sfp_handle> h(tamlo::sfp::handle_of(th));
    th->priv = nullptr;
    if (!h) return 0;
    tamlo::rxmask::detach(th);
    close_all(*h);
    return 0;
}

namespace {

// Every slot in declaration order; what the link does not offer answers -38.
constexpr transport_ops kSfpOps{
    .cmd_send = sfp_cmd_send,
    .cmd_send_then_recv = sfp_cmd_send_then_recv,
    .stream_recv = op_unsupported<void *, uint32_t, uint8_t, uint64_t *>,
    .stream_recv2 = op_unsupported<void *, uint32_t, uint32_t, uint64_t *>,
    .stream_recv3 = sfp_stream_recv_data3,
    .stream_recv4 = op_unsupported<void **, uint32_t, uint32_t, uint64_t *>,
    .stream_send = op_unsupported<const void *, uint32_t, uint8_t, uint64_t, int>,
    .stream_send2 = op_unsupported<const void *, uint32_t, uint8_t, uint64_t, int>,
    .stream_send3 = sfp_stream_send_data3,
    .stream_send4 = op_unsupported<const void *, uint32_t, uint32_t, uint64_t>,
};

}  // namespace
