/*
 * Finds a movie two levels above the scenario's own folder.
 */
#include "tests/movie/movie_files.h"

#include <windows.h>

#include "bench/bench.h"

std::string MovieFilePath(const char* name) { return BenchFolder() + "\\..\\..\\movie-files\\" + name; }
