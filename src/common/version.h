// Build information used inside the library.
#pragma once

const char *get_build_info();
// One static text, rewritten on every call.
const char *get_build_string();
