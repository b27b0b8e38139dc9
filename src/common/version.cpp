/*
 * Answers version and build queries from compile-time constants. The comparison uses the numeric
 * parts, not the text, so the text and the three numbers must be changed together.
 */
#include "common/version.h"

#include <cstdint>
#include <cstdio>

#include "tamlo/tamlo_api.h"

namespace {
constexpr const char *version_text = "26.01.00.0";
constexpr int version_major = 26;
constexpr int version_minor = 1;
constexpr int version_patch = 0;
constexpr const char *build_info = "commit  on branch ";
constexpr const char *build_mode = "Release";
char build_string[256];
}  // namespace

extern "C" TAMLO_API const char *fenrik_get_version(void) { return version_text; }
extern "C" TAMLO_API int fenrik_get_version_major(void) { return version_major; }
extern "C" TAMLO_API int fenrik_get_version_minor(void) { return version_minor; }
extern "C" TAMLO_API int fenrik_get_version_patch(void) { return version_patch; }

extern "C" TAMLO_API int fenrik_check_version(int major, int minor, int patch) {
    // 64-bit arithmetic: the same answer as the 32-bit formula wherever that does not overflow.
    const int64_t wanted = int64_t{major} * 10000 + int64_t{minor} * 100 + int64_t{patch};
    // The parts are weighted into one number: 26.1.0 gives 260100, so asking for 26.0.99 (260099)
    // returns 1 and 26.1.1 (260101) returns 0.
    const int64_t have = int64_t{version_major} * 10000 + version_minor * 100 + version_patch;
    return wanted <= have ? 1 : 0;
}

extern "C" TAMLO_API const char *fenrik_get_build_info(void) { return build_info; }
extern "C" TAMLO_API const char *fenrik_get_build_mode(void) { return build_mode; }

const char *get_build_info() { return build_info[0] != '\0' ? build_info : version_text; }

const char *get_build_string() {
    // The date and time are those of this file's compilation, so a rebuild that skips it keeps the
    // old stamp.
    std::snprintf(build_string, sizeof build_string, "LibTAMLO Built in %s mode using %s [%s %s].", build_mode,
                  get_build_info(), __DATE__, __TIME__);
    return build_string;
}
