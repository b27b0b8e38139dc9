// Placeholder until the pciex link is built: its start fails like any failed start.
#include "common/log.h"
#include "links/transport.h"

int init_interface_pciex(transport_handle *) {
    TLOG(LOG_ERROR, "[%s]link not available in this build\n", "init_interface_pciex");
    return -19;
}

int deinit_interface_pciex(transport_handle *) { return 0; }
