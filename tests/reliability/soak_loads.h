// One chart's worth of loads, as a chart's loading screen makes them, for the
// soak: each set is made once per scenario and loaded once per round.
#pragma once

#include <cstddef>

inline constexpr std::size_t kChartSlots = 1296;  // base-36 two-character names

// Keysounds: good Ogg Vorbis, damaged ones, other formats and missing files.
// Every buffer handed over is released as the host releases it.
void LoadChartKeysounds();
// BGA pictures through the detoured BGA loader: found under another picture
// extension, or missing (the placeholder).
void LoadChartBgaSlots();
// Pictures through the picture hook: PNGs whole and cut short, other formats
// under .png names, and missing files.
void LoadChartPictures();
// Movie BGA slots (BGAMovie on): one in four names a movie, which gets a
// filter graph; the host's stop-all then destroys them all.
void LoadChartMovieSlots();
// COM on the host's thread and the stand-in graph and mixer (a scenario's prepare).
void PrepareMovieSlots();
