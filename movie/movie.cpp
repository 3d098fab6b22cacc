#include "movie/movie.h"

#include <windows.h>

#include "movie/mixer_pin_config.h"
#include "movie/movie_texts.h"

namespace {

// In-process server, in-process handler and local server: where DirectShow
// players look for the filter graph manager and the mixer.
constexpr DWORD kClassContext = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER;

const CLSID* const kVideoRenderers[3] = {&CLSID_VideoMixingRenderer, &CLSID_VideoRendererDefault,
                                         &CLSID_VideoRenderer};

// The one short text a failing step leaves for whoever watches the debugger.
bool Failed(const char* step) {
    OutputDebugStringA(step);
    return false;
}

// What the render left feeding the renderer goes into the mixer instead; the
// renderer leaves the graph. Fills upstream with the pin that now feeds mixerIn.
bool SwapRendererForMixer(IGraphBuilder* builder, IPin* mixerIn, ComRef<IPin>& upstream) {
    ComRef<IBaseFilter> renderer = FilterFindByCLSIDs(builder, kVideoRenderers);
    if (!renderer) return Failed(MovieText::filterFindByCLSIDs);
    ComRef<IPin> rendererIn = FilterFindInputPin(renderer.get());
    if (!rendererIn || FAILED(rendererIn->ConnectedTo(upstream.Put())) || !upstream) {
        return Failed(MovieText::rendererConnectedTo);
    }
    if (FAILED(builder->Disconnect(rendererIn.get()))) return Failed(MovieText::disconnect);
    if (FAILED(builder->Disconnect(upstream.get()))) return Failed(MovieText::disconnect);
    if (FAILED(builder->Connect(upstream.get(), mixerIn))) return Failed(MovieText::connect);
    if (FAILED(builder->RemoveFilter(renderer.get()))) return Failed(MovieText::removeFilter);
    OutputDebugStringA(MovieText::videoMoved);
    return true;
}

}  // namespace

bool Movie::BuildGraph(IDirectDraw* directDraw, IDirectDrawSurface* primary) {
    exclusive_.Reset();
    events_.Reset();
    seeking_.Reset();
    control_.Reset();
    graph_.Reset();

    ComRef<IGraphBuilder> builder;
    if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, kClassContext, IID_IGraphBuilder, builder.PutVoid())) ||
        !builder) {
        return Failed(MovieText::coCreateInstance);
    }
    ComRef<IBaseFilter> mixer;
    if (FAILED(CoCreateInstance(CLSID_OverlayMixer, nullptr, kClassContext, IID_IBaseFilter, mixer.PutVoid())) ||
        !mixer) {
        return Failed(MovieText::coCreateInstance);
    }
    ComRef<IDDrawExclModeVideo> mixerExclusive;
    if (!Query(mixer.get(), IID_IDDrawExclModeVideo, mixerExclusive)) return Failed(MovieText::mixerQueryInterface);
    if (FAILED(mixerExclusive->SetDDrawObject(directDraw))) return Failed(MovieText::setDDrawObject);
    if (FAILED(mixerExclusive->SetDDrawSurface(primary))) return Failed(MovieText::setDDrawSurface);
    if (FAILED(mixerExclusive->SetDrawParameters(nullptr, &destRect_))) return Failed(MovieText::setDrawParameters);
    // In the graph before the render, so that the render can connect video to it.
    if (FAILED(builder->AddFilter(mixer.get(), L"Overlay Mixer"))) return Failed(MovieText::addFilter);
    if (FAILED(builder->RenderFile(fileName_.c_str(), nullptr))) return Failed(MovieText::renderFile);

    ComRef<IPin> mixerIn = FilterFindInputPin(mixer.get());
    if (!mixerIn) return Failed(MovieText::filterFindInputPin);
    ComRef<IPin> upstream;
    if (FAILED(mixerIn->ConnectedTo(upstream.Put())) || !upstream) {
        if (!SwapRendererForMixer(builder.get(), mixerIn.get(), upstream)) return false;
    }

    ComRef<IMixerPinConfig> pinConfig;
    if (!Query(mixerIn.get(), IID_IMixerPinConfig, pinConfig)) return Failed(MovieText::pinConfigQueryInterface);
    // The overlay shows where the host's primary surface is RGB black.
    COLORKEY black{CK_RGB, 0, 0, 0};
    if (FAILED(pinConfig->SetColorKey(&black))) return false;

    exclusive_ = std::move(mixerExclusive);
    graph_ = std::move(builder);
    graph_->QueryInterface(IID_IMediaControl, control_.PutVoid());
    graph_->QueryInterface(IID_IMediaSeeking, seeking_.PutVoid());
    graph_->QueryInterface(IID_IMediaEvent, events_.PutVoid());
    return true;
}

void Movie::Start() {
    if (graph_ && control_) control_->Run();
}

void Movie::Place(const RECT& screen) {
    destRect_ = screen;
    if (exclusive_) exclusive_->SetDrawParameters(nullptr, &destRect_);
}

bool Movie::Stop() {
    if (!graph_ || !control_) return false;
    return control_->StopWhenReady() == S_OK;
}

bool Movie::Rewind() {
    if (!seeking_) return false;
    LONGLONG start = 0;
    return seeking_->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning) == S_OK;
}

void Movie::Park() {
    Place({});
    Stop();
    Rewind();
}

bool Movie::HasEnded() {
    long eventCode = 0;
    // E_ABORT: the zero timeout passed with the movie still running.
    return graph_ && events_ && events_->WaitForCompletion(0, &eventCode) != E_ABORT;
}

ComRef<IBaseFilter> FilterFindByCLSIDs(IFilterGraph* graph, const CLSID* const (&classes)[3]) {
    ComRef<IEnumFilters> filters;
    if (FAILED(graph->EnumFilters(filters.Put())) || !filters) return {};
    for (;;) {
        ComRef<IBaseFilter> filter;
        if (filters->Next(1, filter.Put(), nullptr) != S_OK || !filter) return {};
        CLSID id;
        if (SUCCEEDED(filter->GetClassID(&id))) {
            for (const CLSID* wanted : classes) {
                if (IsEqualCLSID(id, *wanted)) return filter;
            }
        }
    }
}

ComRef<IPin> FilterFindInputPin(IBaseFilter* filter) {
    ComRef<IEnumPins> pins;
    if (FAILED(filter->EnumPins(pins.Put())) || !pins) return {};
    for (;;) {
        ComRef<IPin> pin;
        if (pins->Next(1, pin.Put(), nullptr) != S_OK || !pin) return {};
        PIN_DIRECTION direction;
        if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == PINDIR_INPUT) return pin;
    }
}
