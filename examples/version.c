/* Prints the library's version and build line. */
#include <stdio.h>

#include "tamlo/tamlo_api.h"

int main(void) {
    printf("libtamlo_api_qk %s (%d.%d.%d), %s build, %s\n", fenrik_get_version(), fenrik_get_version_major(),
           fenrik_get_version_minor(), fenrik_get_version_patch(), fenrik_get_build_mode(), fenrik_get_build_info());
    return 0;
}
