// One movie BGA: a filter graph that decodes one movie file and shows it
// through the Overlay Mixer as a colour-keyed overlay on the host's primary
// surface, and the screen rectangle it is drawn into.
#pragma once

#include <ddraw.h>
#include <dshow.h>

#include <string>
#include <utility>

#include "movie/com_ref.h"

// Where a movie could not be made: the failing step's debugger text (or, for
// the one step that writes none, its name) and the HRESULT of the failing
// call, S_OK where the step failed without one (an interface not given).
struct MovieFailure {
    const char* step = nullptr;  // null: nothing failed
    HRESULT result = S_OK;
};

class Movie {
public:
    void SetFile(std::wstring fileName) { fileName_ = std::move(fileName); }
    const std::wstring& File() const { return fileName_; }

    // Renders the file into a new graph whose Overlay Mixer draws on primary.
    // A record that holds a graph lets it go first. False: the failing step's
    // text went to the debugger and all five interfaces are null.
    bool BuildGraph(IDirectDraw* directDraw, IDirectDrawSurface* primary);
    // Where the last build stopped.
    const MovieFailure& BuildFailure() const { return failure_; }

    // Runs the graph from where it stands.
    void Start();
    // Draws the overlay into this screen rectangle; all zero hides it.
    void Place(const RECT& screen);
    const RECT& Target() const { return destRect_; }
    // Stops the graph; false when it has none or the stop did not succeed.
    bool Stop();
    // Hidden, stopped and back at its beginning: ready for its next start.
    void Park();
    // The graph has run to its end, or cannot say that it still runs.
    bool HasEnded();

private:
    bool Rewind();
    // Writes the step's text to the debugger and keeps it; false.
    bool Failed(const char* step, HRESULT result = S_OK);
    // The call's result: true when it succeeded, else Failed.
    bool Step(HRESULT result, const char* step);
    bool SwapRendererForMixer(IGraphBuilder* builder, IPin* mixerIn, ComRef<IPin>& upstream);

    // Declared in reverse of the order the record lets them go: fileName_
    // first, graph_ last.
    ComRef<IGraphBuilder> graph_;
    ComRef<IMediaControl> control_;
    ComRef<IMediaSeeking> seeking_;
    ComRef<IMediaEvent> events_;
    ComRef<IDDrawExclModeVideo> exclusive_;
    std::wstring fileName_;
    RECT destRect_{};  // screen coordinates; all zero hides the overlay
    MovieFailure failure_;

    // The graph's tests look at the interfaces themselves.
    friend struct MovieProbe;
};

// The first filter of the graph, in enumeration order, whose class is one of
// the three; it carries the reference the enumeration gave. Null when none.
ComRef<IBaseFilter> FilterFindByCLSIDs(IFilterGraph* graph, const CLSID* const (&classes)[3]);

// The filter's first input pin, with its reference; null when it has none.
ComRef<IPin> FilterFindInputPin(IBaseFilter* filter);
