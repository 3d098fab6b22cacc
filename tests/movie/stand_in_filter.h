// Stand-ins for the DirectShow filters this machine lacks: the Overlay Mixer
// (with IDDrawExclModeVideo and its input pin's IMixerPinConfig), registered
// in the bench process with CoRegisterClassObject so that the plug-in's own
// CoCreateInstance reaches it and Wine's filter graph connects to it like to
// any renderer; and a video renderer for the scripted graph, whose failures
// Wine's own renderers cannot be made to show. Like a renderer, each holds a
// sample until its time after the run began, so that a movie plays as long
// as it lasts.
#pragma once

#include <ddraw.h>
#include <dshow.h>

#include <string>

#include "movie/mixer_pin_config.h"
#include "tests/movie/class_factory.h"

enum class Accept {
    Video,       // video types, at any time
    VideoLater,  // video types, once the graph holds a video renderer
    Nothing,     // no type at all
    Anything,    // every type, the raw file stream included
};

// What the stand-ins do and what they saw; reset per test case.
struct StandInScript {
    Accept mixerAccepts = Accept::Video;
    Accept rendererAccepts = Accept::Video;
    // The one method that fails, by name ("" for none): mixer
    // "IDDrawExclModeVideo", "SetDDrawObject", "SetDDrawSurface",
    // "SetDrawParameters", "JoinFilterGraph", "IMixerPinConfig", "SetColorKey",
    // "CreateMixer"; renderer "ConnectedTo", "Disconnect", "LeaveGraph";
    // the scripted graph's source pin "DisconnectUpstream".
    std::string fail;
    CLSID rendererReports = CLSID_VideoRenderer;  // what the renderer's GetClassID says

    // Seen by the stand-ins.
    IDirectDraw* directDraw = nullptr;
    IDirectDrawSurface* primary = nullptr;
    bool colorKeySet = false;
    COLORKEY colorKey{};
    int drawParameterCalls = 0;
    bool drawParametersHadSource = false;
    RECT target{};
    int mixersMade = 0;
    long liveAtMixerMade = -1;  // stand-ins alive when the last mixer was made
    int renderersMade = 0;
    long endsOfStream = 0;               // on DirectShow's streaming thread
    long framesReceived = 0;             // samples into the mixer, on the streaming thread
    LONGLONG lastFrameStart = 0;         // the stream time of the last one, 100 ns units
    IFilterGraph* mixerGraph = nullptr;  // the graph the last mixer is in, not held
};

StandInScript& Script();
void ResetScript();

// Stand-in COM objects (filters, pins, enumerators) not yet released.
long LiveStandIns();

// Registers the mixer under CLSID_OverlayMixer while the object lives.
class StandInRegistration : public ClassRegistration {
public:
    StandInRegistration();
};

// A new stand-in video renderer, one reference, reporting rendererReports.
IBaseFilter* NewStandInRenderer();

// Registers a class object whose CreateInstance fails under `clsid`, for as
// long as it lives.
class FailingClass : public ClassRegistration {
public:
    explicit FailingClass(REFCLSID clsid);
};
