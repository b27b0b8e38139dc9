/*
 * Prints the library's version and exits 0 only if it matches.
 */
#include <stdio.h>
#include <string.h>

#include <tamlo/tamlo_api.h>

int main(void) {
    printf("%s\n", fenrik_get_version());
    return strcmp(fenrik_get_version(), "26.01.00.0") == 0 ? 0 : 1;
}
