// libFLAC alone, called as a program without the plug-in calls it: the
// yardstick of the FLAC chart's check. Keysounds of 16 bits only.
#pragma once

// Decodes the whole 16-bit FLAC file into dst, interleaved little-endian;
// the bytes decoded, or -1 when it is not 16-bit FLAC.
long BareFlacDecode(const char* path, char* dst, long capacity);
// The bytes of 16-bit PCM its STREAMINFO gives (frames x channels x 2), -1 if none.
long BareFlacPcmBytes(const char* path);
