// One movie BGA: a filter graph that decodes one movie file and shows it
// through the Overlay Mixer as a colour-keyed overlay on the host's primary
// surface, and the screen rectangle it is drawn into.
#pragma once

#include <ddraw.h>
#include <dshow.h>

#include <string>

#include "movie/com_ref.h"

class Movie {
public:
    // Renders fileName into a new graph whose Overlay Mixer draws on primary.
    // A record that holds a graph lets it go first. False: the failing step's
    // text went to the debugger and all five interfaces are null.
    bool BuildGraph(IDirectDraw* directDraw, IDirectDrawSurface* primary);

    // Declared in reverse of the order the record lets them go: fileName
    // first, graph last.
    ComRef<IGraphBuilder> graph;
    ComRef<IMediaControl> control;
    ComRef<IMediaSeeking> seeking;
    ComRef<IMediaEvent> events;
    ComRef<IDDrawExclModeVideo> exclusive;
    std::wstring fileName;
    RECT destRect{};  // screen coordinates; all zero hides the overlay
};

// The first filter of the graph, in enumeration order, whose class is one of
// the three; it carries the reference the enumeration gave. Null when none.
ComRef<IBaseFilter> FilterFindByCLSIDs(IFilterGraph* graph, const CLSID* const (&classes)[3]);

// The filter's first input pin, with its reference; null when it has none.
ComRef<IPin> FilterFindInputPin(IBaseFilter* filter);
