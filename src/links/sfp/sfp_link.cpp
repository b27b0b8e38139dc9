// Placeholder until the sfp link is built: its start fails like any failed start.
#include "common/log.h"
#include "links/transport.h"

int init_interface_sfp(transport_handle *) {
    TLOG(LOG_ERROR, "[%s]link not available in this build\n", "init_interface_sfp");
    return -19;
}

int deinit_interface_sfp(transport_handle *) { return 0; }
