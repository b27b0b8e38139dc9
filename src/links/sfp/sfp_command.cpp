// Command exchange on the SFP link: one 16-byte cmd_header out, one 16-byte reply back.
#include <sys/socket.h>

#include <cerrno>

#include "common/log.h"
#include "links/cmd_header.h"
#include "links/sfp/sfp_handle.h"

namespace {

using tamlo::sfp::io_status;

bool valid_width(uint32_t width) { return width == 1 || width == 2 || width == 4 || width == 8; }

// One exchange under the device's command lock. `timeout_with_id` picks the time-out line of
// sfp_cmd_send (with the command number) or of sfp_cmd_send_then_recv (without).
int exchange(tamlo::sfp::sfp_handle *h, const char *name, uint8_t chip, uint8_t cmd, uint8_t set, uint64_t value,
             bool timeout_with_id, uint64_t *reply) {
    std::lock_guard<std::mutex> guard(h->cmd_mutex);
    // A reply that arrived after an earlier exchange gave up must not be taken for this one's.
    tamlo::sfp::discard_pending(h->cmd_sock);

    const tamlo::cmd_bytes out = tamlo::cmd_encode({tamlo::kCmdMagic, cmd, set, chip, 0, value});
    size_t sent = 0;
    while (sent < out.size()) {
        const ssize_t r = ::send(h->cmd_sock, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
        if (r <= 0) {
            if (r < 0 && errno == EINTR) continue;
            TLOG(LOG_ERROR, "%s failed to send, cmd id:%d\n", name, int{cmd});
            return -1;
        }
        sent += static_cast<size_t>(r);
    }

    uint8_t in[tamlo::kCmdHeaderSize];
    ssize_t failed = 0;
    switch (tamlo::sfp::recv_exact(h->cmd_sock, in, sizeof in, &failed)) {
    case io_status::ok:
        break;
    case io_status::timed_out:
        if (timeout_with_id)
            TLOG(LOG_ERROR, "Recv cmd timeout! cmd id:%u\n", unsigned{cmd});
        else
            TLOG(LOG_ERROR, "Recv cmd timeout!\n");
        return -110;
    case io_status::failed:
        TLOG(LOG_ERROR, "%s failed to recv, cmd id:%d\n", name, int{cmd});
        return -5;
    }
    if (reply != nullptr) *reply = tamlo::cmd_decode(in).value;
    return 0;
}

}  // namespace

int sfp_cmd_send(transport_handle *th, uint8_t chip, uint8_t cmd, void *value, uint32_t width) {
    if (!valid_width(width) || value == nullptr) return -22;
    return exchange(tamlo::sfp::handle_of(th), "sfp_cmd_send", chip, cmd, 1, tamlo::cmd_value_from(value, width),
                    true, nullptr);
}

int sfp_cmd_send_then_recv(transport_handle *th, uint8_t chip, uint8_t cmd, void *value, uint32_t width,
                           uint8_t send_value) {
    if (!valid_width(width) || value == nullptr) return -22;
    const uint64_t out = send_value != 0 ? tamlo::cmd_value_from(value, width) : 0;
    uint64_t reply = 0;
    const int r = exchange(tamlo::sfp::handle_of(th), "sfp_cmd_send_then_recv", chip, cmd, 0, out, false, &reply);
    if (r == 0) tamlo::cmd_value_to(reply, value, width);
    return r;
}
