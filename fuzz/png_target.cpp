// Any bytes as a chart's picture file, through the plug-in's own reader (with
// every transformation it sets) into rows sized from the header, with a guard
// region after them: what the picture hook does between the file's name and
// the picture.
#include "fuzz/checked_picture.h"
#include "fuzz/run_input.h"

void DecodeFile(const char* path) { DecodeAsHost(path); }
