// Writes a block of bytes to a file in the current directory (the XDMA link's dump of a receive
// block with a bad header).
#pragma once

#include <cstdint>

// The file is `name` itself when bit 7 of `flags` is set, else "<name>_ch<flags & 0x7F>.dat"; a
// name longer than 255 characters is refused with a log line. Logs "save Wrong meta data.\n",
// then replaces the file with `length` bytes of `buffer`; a file that cannot be opened is reported
// on standard error ("fopen") and nothing is written.
void save_file(const char *name, const void *buffer, uint32_t length, int flags);
