// Gzip (RFC 1952) compression of one file into another, as the event store packages its log files.
// Any thread. Plain function over streams the caller owns.
#pragma once

#include <cstdio>

// 0 on success, -1 on failure. Deflate with level -1, method 8, window bits 31, memory level 4, strategy 0,
// reading 5120-byte chunks.
int TRMGzipFile(FILE* source, FILE* destination);
