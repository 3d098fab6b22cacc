// The movie code's debugger texts: one short text names the step that failed
// (or, once, that the video was moved into the mixer). They are this system's
// own texts, kept verbatim, since whoever watches the debugger knows the steps
// by them.
#pragma once

namespace MovieText {

// Building a graph.
inline constexpr char coCreateInstance[] = "CoCreateInstance";
inline constexpr char mixerQueryInterface[] = "mixer->QueryInterface";
inline constexpr char setDDrawObject[] = "SetDDrawObject";
inline constexpr char setDDrawSurface[] = "SetDDrawSurface";
inline constexpr char setDrawParameters[] = "SetDrawParameters";
inline constexpr char addFilter[] = "AddFilter";
inline constexpr char renderFile[] = "RenderFile";
inline constexpr char filterFindInputPin[] = "FilterFindInputPin";
inline constexpr char pinConfigQueryInterface[] = "QueryInterface";
// The log's name for the colour key's step, which writes no debugger text.
inline constexpr char setColorKey[] = "SetColorKey";

// Moving the video from the renderer the render chose into the mixer.
inline constexpr char filterFindByCLSIDs[] = "FilterFindByCLSIDs";
inline constexpr char rendererConnectedTo[] = "ConnectedTo2";
inline constexpr char disconnect[] = "Disconnect";
inline constexpr char connect[] = "Connect";
inline constexpr char removeFilter[] = "RemoveFilter";
inline constexpr char videoMoved[] = "Hage";

// A slot's movie.
inline constexpr char slotTaken[] = "movie_array[BMSID]";
inline constexpr char directDrawObject[] = "mDDraw->InternalGetObject";
inline constexpr char primaryObject[] = "mPrimSurf->InternalGetObject";
inline constexpr char directDrawQuery[] = "dd7->QueryInterface";
inline constexpr char primaryQuery[] = "prim7->QueryInterface";
inline constexpr char buildGraph[] = "movie->BuildGraph";

}  // namespace MovieText
