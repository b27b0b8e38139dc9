// The older datagram operations of the SFP link. They need per-channel datagram sockets and peer
// addresses that no start function sets up, so each one refuses instead of acting on descriptors
// that were never opened (0 is standard input).
#include <cstdint>

#include "common/log.h"
#include "links/transport.h"

namespace {

int not_set_up(const char *name) {
    TLOG(LOG_ERROR, "%s: the datagram sockets are not set up on this link\n", name);
    return -38;
}

}  // namespace

extern "C" TAMLO_API int _sfp_cmd_send(transport_handle *, uint8_t, uint8_t, void *, uint32_t) {
    return not_set_up("_sfp_cmd_send");
}

extern "C" TAMLO_API int _sfp_cmd_send_then_recv(transport_handle *, uint8_t, uint8_t, void *, uint32_t, uint8_t) {
    return not_set_up("_sfp_cmd_send_then_recv");
}

extern "C" TAMLO_API int sfp_stream_recv(transport_handle *, void *, uint32_t, uint8_t, uint64_t *) {
    return not_set_up("sfp_stream_recv");
}

extern "C" TAMLO_API int sfp_stream_recv2(transport_handle *, void *, uint32_t, uint8_t, uint64_t *) {
    return not_set_up("sfp_stream_recv2");
}

extern "C" TAMLO_API int sfp_stream_recv3(transport_handle *, void **, uint32_t, uint32_t, uint64_t *) {
    return not_set_up("sfp_stream_recv3");
}

extern "C" TAMLO_API int sfp_stream_send(transport_handle *, const void *, uint32_t, uint8_t, uint64_t, int) {
    return not_set_up("sfp_stream_send");
}

extern "C" TAMLO_API int sfp_stream_send2(transport_handle *, const void *, uint32_t, uint8_t, uint64_t, int) {
    return not_set_up("sfp_stream_send2");
}

extern "C" TAMLO_API int sfp_stream_send3(transport_handle *, void **, uint32_t, uint32_t, uint64_t, int) {
    return not_set_up("sfp_stream_send3");
}
