/* The public header compiles as C99 and the shared library answers through it. */
#include <stdio.h>
#include <string.h>

#include "tamlo/tamlo_api.h"

static int failures = 0;
/* Records a failure and carries on, so one run reports every broken check; main turns the count
   into the exit status. */
#define CHECK(cond)                                                   \
    do {                                                              \
        if (!(cond)) {                                                \
            fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #cond); \
            ++failures;                                               \
        }                                                             \
    } while (0)

int main(void) {
    tamlo_device *device;
    CHECK(strcmp(fenrik_get_version(), "26.01.00.0") == 0);
    CHECK(fenrik_get_version_major() == 26);
    CHECK(fenrik_check_version(26, 1, 0) == 1);
    /* One patch level above the library's own 26.1.0 must be refused. */
    CHECK(fenrik_check_version(26, 1, 1) == 0);
    tamlo_set_log_level(0);
    device = tamlo_open_device("abc:0");
    CHECK(device == NULL);
    CHECK(tamlo_close_device(NULL) == 0);
    /* With 8-byte pointers the first sum is 24; a size of 16 is accepted too. */
    CHECK(sizeof(tamlo_device) == 8 + 2 + 2 + 4 + sizeof(void *) || sizeof(tamlo_device) == 16);
    return failures == 0 ? 0 : 1;
}
