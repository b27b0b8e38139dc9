/* Opens a device by its open string, tunes the receiver, receives samples on a channel mask,
 * writes the capture files and prints a short summary per channel.
 * Usage: tamlo_rx_capture OPEN_STRING [SAMPLES_PER_CHANNEL [CHANNEL_MASK]]
 *   e.g. tamlo_rx_capture sfp:127.0.0.1 61440 0x3 */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include "tamlo/tamlo_api.h"

static int check(const char *what, int result) {
    if (result < 0) fprintf(stderr, "%s failed: %d\n", what, result);
    return result;
}

int main(int argc, char **argv) {
    const char *open_string;
    uint32_t n = 61440, mask = 0x3;
    void *buffers[16] = {0};
    uint64_t timestamp = 0, dump_timestamp = 0;
    tamlo_device *device;
    int status = 1, c;

    if (argc < 2 || argc > 4) {
        fprintf(stderr, "usage: %s OPEN_STRING [SAMPLES_PER_CHANNEL [CHANNEL_MASK]]\n", argv[0]);
        return 2;
    }
    open_string = argv[1];
    if (argc > 2) n = (uint32_t)strtoul(argv[2], NULL, 0);
    if (argc > 3) mask = (uint32_t)strtoul(argv[3], NULL, 0) & 0xFFFF;
    if (n == 0 || mask == 0) {
        fprintf(stderr, "%s: the sample count and the channel mask must not be 0\n", argv[0]);
        return 2;
    }

    device = tamlo_open_device(open_string);
    if (device == NULL) {
        fprintf(stderr, "cannot open %s\n", open_string);
        return 1;
    }
    printf("opened %s: %u channel pairs, %u sub-device(s)\n", open_string, device->nchips, device->nsubdev);

    /* 2.4 GHz, 30.72 Msps, 20 MHz bandwidth, 30 dB gain on the first chip. */
    if (check("tamlo_set_rx_lo_freq", tamlo_set_rx_lo_freq(device, 0, 2400000000ULL)) < 0 ||
        check("tamlo_set_rx_sampling_freq", tamlo_set_rx_sampling_freq(device, 0, 30720000)) < 0 ||
        check("tamlo_set_rx_rf_bandwidth", tamlo_set_rx_rf_bandwidth(device, 0, 20000000)) < 0 ||
        check("tamlo_set_rx1_rf_gain", tamlo_set_rx1_rf_gain(device, 0, 30)) < 0)
        goto out;

    for (c = 0; c < 16; ++c) {
        if (!(mask & (1u << c))) continue;
        buffers[c] = calloc(n, 4); /* int16 I and Q */
        if (buffers[c] == NULL) {
            fprintf(stderr, "out of memory\n");
            goto out;
        }
    }
    if (check("tamlo_read_samples_multiport", tamlo_read_samples_multiport(device, buffers, n, mask, &timestamp)) < 0)
        goto out;

    printf("received %u samples per channel, first timestamp %llu\n", n, (unsigned long long)timestamp);
    printf("channel  samples  timestamp  first sample (I, Q)  power\n");
    for (c = 0; c < 16; ++c) {
        const int16_t *iq = buffers[c];
        double sum = 0.0, power;
        uint32_t j;
        if (iq == NULL) continue;
        for (j = 0; j < n; ++j) sum += (double)iq[2 * j] * iq[2 * j] + (double)iq[2 * j + 1] * iq[2 * j + 1];
        power = sum / n / (32767.0 * 32767.0);
        printf("%7d  %7u  %9llu  (%6d, %6d)      %6.1f dBFS\n", c, n, (unsigned long long)timestamp, iq[0], iq[1],
               power > 0.0 ? 10.0 * log10(power) : -INFINITY);
    }

    /* The capture call writes one raw int16 file per channel into the current directory. */
    if (check("tamlo_dump_samples_multiport", tamlo_dump_samples_multiport(device, n, mask, &dump_timestamp)) < 0)
        goto out;
    for (c = 0; c < 16; ++c)
        if (mask & (1u << c)) printf("wrote rx_iqsamples_int16_channel%d.dat (%u samples)\n", c + 1, n);
    status = 0;

out:
    for (c = 0; c < 16; ++c) free(buffers[c]);
    tamlo_close_device(device);
    return status;
}
