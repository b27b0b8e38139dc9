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

/* ---- Radio control ----
 * Every call becomes one to three commands on the device's link. `chip` is a channel pair,
 * 0-based (only its low byte is sent). Plain calls return the link's result (0, or a negative
 * errno-style code; -22 for a NULL device or output); the calls noted "0 or -1" reduce every
 * failure to -1. An output is written only when its read succeeded. */

/* Date and time of the GPS receiver, eight hours east of UTC. */
typedef struct tamlo_datetime {
    uint8_t second;
    uint8_t minute;
    uint8_t hour;
    uint8_t day;
    uint8_t month;
    uint32_t year;
} tamlo_datetime;

TAMLO_API int tamlo_get_tx_lo_freq(tamlo_device *device, int chip, uint64_t *freq);
TAMLO_API int tamlo_get_tx_sampling_freq(tamlo_device *device, int chip, uint32_t *freq);
TAMLO_API int tamlo_get_tx_rf_bandwidth(tamlo_device *device, int chip, uint32_t *bandwidth);
TAMLO_API int tamlo_get_tx1_attenuation(tamlo_device *device, int chip, uint32_t *attenuation);
TAMLO_API int tamlo_get_tx2_attenuation(tamlo_device *device, int chip, uint32_t *attenuation);
TAMLO_API int tamlo_get_rx_lo_freq(tamlo_device *device, int chip, uint64_t *freq);
TAMLO_API int tamlo_get_rx_rf_bandwidth(tamlo_device *device, int chip, uint32_t *bandwidth);
TAMLO_API int tamlo_get_rx1_gain_control_mode(tamlo_device *device, int chip, uint8_t *mode);
TAMLO_API int tamlo_get_rx2_gain_control_mode(tamlo_device *device, int chip, uint8_t *mode);
TAMLO_API int tamlo_get_rx1_rf_gain(tamlo_device *device, int chip, int32_t *gain);
TAMLO_API int tamlo_get_rx2_rf_gain(tamlo_device *device, int chip, int32_t *gain);
TAMLO_API int tamlo_get_fpga_temperature(tamlo_device *device, int chip, int32_t *temperature);
TAMLO_API int tamlo_get_rx1_rssi(tamlo_device *device, int chip, uint32_t *rssi);
TAMLO_API int tamlo_get_rx2_rssi(tamlo_device *device, int chip, uint32_t *rssi);
TAMLO_API int tamlo_get_hwbuf_depth(tamlo_device *device, int chip, uint32_t *depth);
TAMLO_API int tamlo_read_timestamp(tamlo_device *device, int chip, uint64_t *timestamp);
TAMLO_API int tamlo_get_model_version(tamlo_device *device, uint32_t *model);

/* 1-byte settings send the low byte of their int. */
TAMLO_API int tamlo_set_rx_lo_freq(tamlo_device *device, int chip, uint64_t freq);
TAMLO_API int tamlo_set_rx_rf_bandwidth(tamlo_device *device, int chip, uint32_t bandwidth);
TAMLO_API int tamlo_set_rx_sampling_freq(tamlo_device *device, int chip, uint32_t freq);
TAMLO_API int tamlo_set_rx1_gain_control_mode(tamlo_device *device, int chip, int mode);
TAMLO_API int tamlo_set_rx2_gain_control_mode(tamlo_device *device, int chip, int mode);
TAMLO_API int tamlo_set_rx1_rf_gain(tamlo_device *device, int chip, int32_t gain);
TAMLO_API int tamlo_set_rx2_rf_gain(tamlo_device *device, int chip, int32_t gain);
TAMLO_API int tamlo_set_rx_fir_en_dis(tamlo_device *device, int chip, int enable);
TAMLO_API int tamlo_set_tx_lo_freq(tamlo_device *device, int chip, uint64_t freq);
TAMLO_API int tamlo_set_tx_rf_bandwidth(tamlo_device *device, int chip, uint32_t bandwidth);
TAMLO_API int tamlo_set_tx_sampling_freq(tamlo_device *device, int chip, uint32_t freq);
TAMLO_API int tamlo_set_tx1_attenuation(tamlo_device *device, int chip, uint32_t attenuation);
TAMLO_API int tamlo_set_tx2_attenuation(tamlo_device *device, int chip, uint32_t attenuation);
TAMLO_API int tamlo_set_tx1_abs_power(tamlo_device *device, int chip, int32_t power);
TAMLO_API int tamlo_set_tx2_abs_power(tamlo_device *device, int chip, int32_t power);
TAMLO_API int tamlo_set_tx_fir_en_dis(tamlo_device *device, int chip, int enable);
TAMLO_API int tamlo_set_tx_lo_int_ext(tamlo_device *device, int chip, int external);
TAMLO_API int tamlo_set_rx_lo_int_ext(tamlo_device *device, int chip, int external);
TAMLO_API int tamlo_set_ext_lo_freq(tamlo_device *device, int chip, uint64_t freq);
TAMLO_API int tamlo_do_mcs(tamlo_device *device, int chip, int step);
TAMLO_API int tamlo_set_rx_ant_enable(tamlo_device *device, int chip, int enable);
TAMLO_API int tamlo_set_ref_clock(tamlo_device *device, int chip, int source);
TAMLO_API int tamlo_set_vco_select(tamlo_device *device, int chip, int vco);
TAMLO_API int tamlo_tx_cyclic_enable(tamlo_device *device, int chip, int enable);
TAMLO_API int tamlo_set_auxdac1(tamlo_device *device, int chip, uint32_t millivolts);
TAMLO_API int tamlo_set_duplex_select(tamlo_device *device, int chip, int duplex);
TAMLO_API int tamlo_set_trxsw_fpga_enable(tamlo_device *device, int chip, int enable);
TAMLO_API int tamlo_set_hwbuf_depth(tamlo_device *device, int chip, uint32_t depth);
TAMLO_API int tamlo_set_tx_cyclic_size(tamlo_device *device, int chip, uint64_t size);
TAMLO_API int tamlo_enable_timestamp(tamlo_device *device, int chip, int enable);
TAMLO_API int tamlo_set_pps_select(tamlo_device *device, int chip, int source);

/* Ranges: the upper bound is read first; a failed read ends the call with its result. */
TAMLO_API int tamlo_get_sampling_freq_range(tamlo_device *device, int chip, uint32_t *upper, uint32_t *lower);
TAMLO_API int tamlo_get_tx_freq_range(tamlo_device *device, int chip, uint64_t *upper, uint64_t *lower);
TAMLO_API int tamlo_get_rx_freq_range(tamlo_device *device, int chip, uint64_t *upper, uint64_t *lower);
TAMLO_API int tamlo_get_tx_gain_range(tamlo_device *device, int chip, int32_t *upper, int32_t *lower);
TAMLO_API int tamlo_get_rx_gain_range(tamlo_device *device, int chip, int32_t *upper, int32_t *lower);
/* TX/RX switch delays before and after transmit; stops at the first failure. */
TAMLO_API int fenrik_set_trxsw_delay(tamlo_device *device, int chip, uint32_t before, uint32_t after);

/* Transceiver registers; a failed read leaves 0xFFFFFFFF in *data. */
TAMLO_API int tamlo_get_rfchip_reg(tamlo_device *device, int chip, uint32_t address, uint32_t *data);
TAMLO_API int tamlo_set_rfchip_reg(tamlo_device *device, int chip, uint32_t address, uint32_t data);
/* Raw 8-byte commands: the caller names the number (low byte); send_value non-zero sends *value. */
TAMLO_API int tamlo_get_extend_cmd(tamlo_device *device, int chip, int cmd, uint64_t *value, int send_value);
TAMLO_API int tamlo_set_extend_cmd(tamlo_device *device, int chip, int cmd, uint64_t value);
/* Event counters 29-34 of the 1-based `channel`. */
TAMLO_API int tamlo_get_channel_event(tamlo_device *device, int cmd, int channel, uint32_t *count);

/* Correction, 0 or -1: coefficient channels 1-15, enable channels 1-16, amplitude types 1-4. */
TAMLO_API int tamlo_set_rxchannel_coef(tamlo_device *device, int chip, uint32_t channel, int16_t first,
                                       int16_t second);
TAMLO_API int tamlo_set_txchannel_coef(tamlo_device *device, int chip, uint32_t channel, int16_t first,
                                       int16_t second);
TAMLO_API int tamlo_enable_rxchannel_corr(tamlo_device *device, int chip, uint32_t channel, int enable);
TAMLO_API int tamlo_enable_txchannel_corr(tamlo_device *device, int chip, uint32_t channel, int enable);
TAMLO_API int tamlo_set_txchannel_ampcoef(tamlo_device *device, int chip, uint32_t type, int16_t value);
TAMLO_API int tamlo_set_rxchannel_ampcoef(tamlo_device *device, int chip, uint32_t type, int16_t value);

/* GPS, 0 or -1: position (x, y in 1e-7 units, z in 1e-3 units of the receiver), date and time, status. */
TAMLO_API int tamlo_get_xyz(tamlo_device *device, int chip, double *x, double *y, double *z);
TAMLO_API int tamlo_get_utc(tamlo_device *device, int chip, tamlo_datetime *utc);
TAMLO_API int tamlo_get_gps_status(tamlo_device *device, int chip, uint64_t *status);

/* Firmware version (0 or -1): high half from the board's second word. */
TAMLO_API int tamlo_get_firmware_version(tamlo_device *device, uint32_t *version);
/* Connection code: bits 12-15 sub-devices, 4-7 and 0-3 half the channel counts of sub-devices 1 and 2. */
TAMLO_API int tamlo_get_device_configuration(tamlo_device *device, uint32_t *code);

/* ---- Samples, capture and conversions ---- */

/* n counts complex samples per channel; count counts 4-byte words; channel masks select channels
 * 0-15 by bits 0-15. Multi-channel calls take 16 buffer pointers indexed by channel. A sample is
 * interleaved I then Q: int16 (4 bytes) for "s16", float (8 bytes) for "float" devices. The result
 * is the link's: a count, or a negative errno-style code (-38: the link does not offer the call). */
TAMLO_API int tamlo_read_samples(tamlo_device *device, void *buffer, uint32_t n, int channel, uint64_t *timestamp);
TAMLO_API int tamlo_read_samples_zerocopy(tamlo_device *device, void *buffer, uint32_t count, uint32_t channel_mask,
                                          uint64_t *timestamp);
TAMLO_API int tamlo_read_samples_multiport(tamlo_device *device, void *buffers[16], uint32_t n, uint32_t channel_mask,
                                           uint64_t *timestamp);
TAMLO_API int tamlo_write_samples(tamlo_device *device, const void *buffer, uint32_t n, int channel,
                                  uint64_t timestamp, int flag);
TAMLO_API int tamlo_write_samples2(tamlo_device *device, const void *buffer, uint32_t n, int channel,
                                   uint64_t timestamp, int flag);
TAMLO_API int tamlo_write_samples_multiport(tamlo_device *device, void *buffers[16], uint32_t n,
                                            uint32_t channel_mask, uint64_t timestamp, int flag);
TAMLO_API int tamlo_write_samples_zerocopy(tamlo_device *device, const void *buffer, uint32_t count,
                                           uint32_t channel_mask, uint64_t word);

/* Binding helpers: one contiguous buffer holding the mask's channels one after another in
 * ascending order, n samples each. */
TAMLO_API int tamlo_read_samples_multiport_Python(tamlo_device *device, void *buffer, uint32_t n,
                                                  uint32_t channel_mask, uint64_t *timestamp);
TAMLO_API int tamlo_write_samples_multiport_Python(tamlo_device *device, void *buffer, uint32_t n,
                                                   uint32_t channel_mask, uint64_t timestamp, int flag);
TAMLO_API int tamlo_write_samples_multiport_Matlab(tamlo_device *device, void *buffer, uint32_t n,
                                                   uint32_t channel_mask, uint64_t timestamp, int flag);

/* Capture calls. Without a buffer they write one raw int16 file per channel into the current
 * directory: "rx_iqsamples_int16_channel%u.dat" or "dev_id%d_rx_iqsamples_int16_channel%u.dat". */
TAMLO_API int tamlo_read_samples_multiport_Matlab(tamlo_device *device, void *buffer, uint32_t n,
                                                  uint32_t channel_mask, uint64_t *timestamp);
TAMLO_API int tamlo_read_samples_multiport_Matlab2(tamlo_device *device1, tamlo_device *device2, void *buffer1,
                                                   void *buffer2, uint32_t n, uint32_t channel_mask,
                                                   uint64_t *timestamp1, uint64_t *timestamp2);
TAMLO_API int tamlo_dump_samples_multiport(tamlo_device *device, uint32_t n, uint32_t channel_mask,
                                           uint64_t *timestamp);

/* Converters; n counts elements (a complex sample is two), n <= 0 converts nothing.
 * float_to_int16 rounds to nearest (ties to even), float_to_int16_avx2 truncates; both saturate
 * to -32768..32767 (NaN gives -32768). int16_to_float_avx2 multiplies by 1/scale and converts
 * whole groups of 8 elements only. */
TAMLO_API void float_to_int16(int16_t *dst, const float *src, int n, float scale);
TAMLO_API void float_to_int16_avx2(int16_t *dst, const float *src, int n, float scale);
TAMLO_API void int16_to_float(float *dst, const int16_t *src, int n, float scale);
TAMLO_API void int16_to_float_avx2(float *dst, const int16_t *src, int n, float scale);
TAMLO_API void float_to_int16_neon(void);
TAMLO_API void int16_to_float_neon(void);

/* Sample ticks and nanoseconds at a (fractional) sample rate in samples per second. */
TAMLO_API int64_t tamlo_ticksToTimeNs(uint64_t ticks, double rate);
TAMLO_API int64_t tamlo_timeNsToTicks(uint64_t ns, double rate);

/* ---- Link-specific exports ---- */

/* PCIe hugepage-ring link: the "pcies" open string (the 128-byte working copy of the open
 * string) into its open-parameter record, and the four sample operations the link does not
 * offer, each answering -38. */
struct pciex_open_param;
TAMLO_API struct pciex_open_param *fenrik_open_pcies(const char *working_copy);
TAMLO_API int pcies_stream_recv(struct transport_handle *th, void *buffer, uint32_t n, uint8_t channel,
                                uint64_t *timestamp);
TAMLO_API int pcies_stream_recv4(struct transport_handle *th, void **buffers, uint32_t n, uint32_t mask,
                                 uint64_t *timestamp);
TAMLO_API int pcies_stream_send(struct transport_handle *th, const void *buffer, uint32_t n, uint8_t channel,
                                uint64_t timestamp, int flag);
TAMLO_API int pcies_stream_send2(struct transport_handle *th, const void *buffer, uint32_t n, uint8_t channel,
                                 uint64_t timestamp, int flag);

/* USB 3 link helpers (the libusb types stay opaque here). usb3_get_device opens in libusb's
 * default context: release the interface, close the handle and call libusb_exit(NULL) after. */
struct libusb_device;
struct libusb_device_handle;
TAMLO_API int usb3_initial_device(void);
TAMLO_API int usb3_get_device(struct libusb_device_handle **handle, uint8_t *speed, uint32_t index);
TAMLO_API int usb3_set_fx3_burstlen(struct transport_handle *th, int length);
TAMLO_API int usb3_clear_fx3_fifos(struct transport_handle *th);
TAMLO_API int usb3_check_device_speed(void);
TAMLO_API struct libusb_device *usb3_print_devs_fx3_target(struct libusb_device **list);
TAMLO_API struct libusb_device *usb3_check_fw_status(struct libusb_device **list, uint8_t *found);

/* PCIe XDMA sends that sit in no operation slot: the multi-channel send with one start timestamp
 * per channel (16 entries), and a raw send of ready packets in writes of `batch` bytes (a
 * non-zero multiple of 64; the buffer aligned to 4096 bytes). */
TAMLO_API int pciex_stream_send5(struct transport_handle *th, void **buffers, uint32_t n, uint32_t mask,
                                 const uint64_t *timestamps, int flag);
TAMLO_API int pciex_stream_send6(struct transport_handle *th, const void *buffer, uint32_t count, uint32_t batch);

/* SFP datagram operations of older devices. No open sets up their per-channel datagram sockets,
 * so each answers -38. */
TAMLO_API int _sfp_cmd_send(struct transport_handle *th, uint8_t chip, uint8_t cmd, void *value, uint32_t width);
TAMLO_API int _sfp_cmd_send_then_recv(struct transport_handle *th, uint8_t chip, uint8_t cmd, void *value,
                                      uint32_t width, uint8_t send_value);
TAMLO_API int sfp_stream_recv(struct transport_handle *th, void *buffer, uint32_t n, uint8_t channel,
                              uint64_t *timestamp);
TAMLO_API int sfp_stream_recv2(struct transport_handle *th, void *buffer, uint32_t n, uint8_t channel,
                               uint64_t *timestamp);
TAMLO_API int sfp_stream_recv3(struct transport_handle *th, void **buffers, uint32_t n, uint32_t mask,
                               uint64_t *timestamp);
TAMLO_API int sfp_stream_send(struct transport_handle *th, const void *buffer, uint32_t n, uint8_t channel,
                              uint64_t timestamp, int flag);
TAMLO_API int sfp_stream_send2(struct transport_handle *th, const void *buffer, uint32_t n, uint8_t channel,
                               uint64_t timestamp, int flag);
TAMLO_API int sfp_stream_send3(struct transport_handle *th, void **buffers, uint32_t n, uint32_t mask,
                               uint64_t timestamp, int flag);
/* Sets the receive and then the send buffer size of a socket; 0, or -1 (printed) on failure. */
TAMLO_API int set_socket_buffer(int socket, int size);

#ifdef __cplusplus
}
#endif

#endif /* TAMLO_TAMLO_API_H */
