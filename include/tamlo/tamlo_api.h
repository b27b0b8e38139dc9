/* Public interface of libtamlo_api_qk: device open and close, radio control, samples.
 * C99-clean; usable from C and C++. */
#ifndef TAMLO_TAMLO_API_H
#define TAMLO_TAMLO_API_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__) || defined(__clang__)
#define TAMLO_API __attribute__((visibility("default")))
#define TAMLO_PRINTF(f, a) __attribute__((format(printf, f, a)))
#else
#define TAMLO_API
#define TAMLO_PRINTF(f, a)
#endif

#ifdef __cplusplus
extern "C" {
#endif

struct transport_handle;

/* The handle of an open device. */
typedef struct tamlo_device {
    uint64_t reserved;                   /* always 0 */
    uint16_t nchips;                     /* channel pairs over all sub-devices */
    uint16_t nsubdev;                    /* sub-devices behind the link (1 or 2) */
    struct transport_handle *transport;  /* owned by the library */
} tamlo_device;

/* ---- Logging, version and build information ---- */

TAMLO_API void tamlo_set_log_level(int level);
TAMLO_API void fenrik_init_log(int level);
TAMLO_API void log_set_fmt(int bits);
TAMLO_API void log_output_hex(uint8_t level, const char *tag, const char *file, const char *function,
                              size_t line, const uint8_t *data, size_t length);
TAMLO_API void debug(int level, const char *format, ...) TAMLO_PRINTF(2, 3);

TAMLO_API const char *fenrik_get_version(void);
TAMLO_API int fenrik_get_version_major(void);
TAMLO_API int fenrik_get_version_minor(void);
TAMLO_API int fenrik_get_version_patch(void);
TAMLO_API int fenrik_check_version(int major, int minor, int patch);
TAMLO_API const char *fenrik_get_build_info(void);
TAMLO_API const char *fenrik_get_build_mode(void);

/* ---- Device open and close ----
 * Open strings: "pciex:0", "pciex:0.1,format:float,nsamples_recv_frame:7680",
 * "sfp:192.168.1.10,nsamples_recv_frame:30720", "usb3:0,format:float". */

TAMLO_API tamlo_device *tamlo_open_device(const char *open_string);
TAMLO_API int tamlo_close_device(tamlo_device *device);

/* ---- Radio control ---- */

/* ---- Samples, capture and conversions ---- */

/* ---- Link-specific exports ---- */

#ifdef __cplusplus
}
#endif

#endif /* TAMLO_TAMLO_API_H */
