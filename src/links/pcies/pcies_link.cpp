// Placeholder until the pcies link is built: its start fails like any failed start.
#include "common/log.h"
#include "links/transport.h"

int init_interface_pcies(transport_handle *) {
    TLOG(LOG_ERROR, "[%s]link not available in this build\n", "init_interface_pcies");
    return -19;
}

int deinit_interface_pcies(transport_handle *) { return 0; }

extern "C" TAMLO_API pciex_open_param *fenrik_open_pcies(const char *) { return nullptr; }
