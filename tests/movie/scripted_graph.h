// A filter graph manager whose every answer the test chooses, registered
// under CLSID_FilterGraph: it renders as ScriptedRender says, reaches the
// renderer-swap failures that Wine's own renderers cannot show, and counts
// the calls the movie slots make on it.
#pragma once

#include <windows.h>

#include "tests/movie/class_factory.h"

#include <string>
#include <vector>

struct GraphRecord {
    std::wstring fileName;
    int runs = 0;
    int stops = 0;
    int rewinds = 0;
    int polls = 0;
    bool rewindToStart = true;     // every SetPositions asked for position 0, absolute, no stop change
    HRESULT completion = E_ABORT;  // what WaitForCompletion answers
    bool alive = true;
    int destroyedAs = 0;  // 1 for the first graph destroyed, 2 for the next...
};

// How the scripted graph renders a file that exists.
enum class ScriptedRender {
    IntoMixer,     // video straight into the mixer already in the graph
    IntoRenderer,  // video into a stand-in video renderer that the render adds
    NoVideo,       // nothing reaches a video filter, as with a sound file
};
void SetScriptedRender(ScriptedRender render);

// One record per graph made, in the order made; records outlive their graphs.
std::vector<GraphRecord>& Graphs();

class ScriptedGraphRegistration : public ClassRegistration {
public:
    ScriptedGraphRegistration();
};
