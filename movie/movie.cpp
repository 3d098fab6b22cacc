#include "movie/movie.h"

#include <windows.h>

#include "movie/mixer_pin_config.h"
#include "movie/movie_texts.h"

namespace {

// In-process server, in-process handler and local server: where DirectShow
// players look for the filter graph manager and the mixer.
constexpr DWORD kClassContext = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER;

const CLSID* const kVideoRenderers[3] = {&CLSID_VideoMixingRenderer, &CLSID_VideoRendererDefault, &CLSID_VideoRenderer};

}  // namespace

// The one short text a failing step leaves for whoever watches the debugger;
// the log has it too.
bool Movie::Failed(const char* step, HRESULT result) {
    OutputDebugStringA(step);
    failure_ = {step, result};
    return false;
}

bool Movie::Step(HRESULT result, const char* step) { return SUCCEEDED(result) || Failed(step, result); }

// What the render left feeding the renderer goes into the mixer instead; the
// renderer leaves the graph. Fills upstream with the pin that now feeds mixerIn.
bool Movie::SwapRendererForMixer(IGraphBuilder* builder, IPin* mixerIn, ComRef<IPin>& upstream) {
    ComRef<IBaseFilter> renderer = FilterFindByCLSIDs(builder, kVideoRenderers);
    if (!renderer) return Failed(MovieText::filterFindByCLSIDs);
    ComRef<IPin> rendererIn = FilterFindInputPin(renderer.get());
    if (!rendererIn) return Failed(MovieText::rendererConnectedTo);
    if (!Step(rendererIn->ConnectedTo(upstream.Put()), MovieText::rendererConnectedTo)) return false;
    if (!upstream) return Failed(MovieText::rendererConnectedTo);
    if (!Step(builder->Disconnect(rendererIn.get()), MovieText::disconnect)) return false;
    if (!Step(builder->Disconnect(upstream.get()), MovieText::disconnect)) return false;
    if (!Step(builder->Connect(upstream.get(), mixerIn), MovieText::connect)) return false;
    if (!Step(builder->RemoveFilter(renderer.get()), MovieText::removeFilter)) return false;
    OutputDebugStringA(MovieText::videoMoved);
    return true;
}

bool Movie::BuildGraph(IDirectDraw* directDraw, IDirectDrawSurface* primary) {
    failure_ = {};
    exclusive_.Reset();
    events_.Reset();
    seeking_.Reset();
    control_.Reset();
    graph_.Reset();

    ComRef<IGraphBuilder> builder;
    if (!Step(CoCreateInstance(CLSID_FilterGraph, nullptr, kClassContext, IID_IGraphBuilder, builder.PutVoid()),
              MovieText::coCreateInstance)) {
        return false;
    }
    if (!builder) return Failed(MovieText::coCreateInstance);
    ComRef<IBaseFilter> mixer;
    if (!Step(CoCreateInstance(CLSID_OverlayMixer, nullptr, kClassContext, IID_IBaseFilter, mixer.PutVoid()),
              MovieText::coCreateInstance)) {
        return false;
    }
    if (!mixer) return Failed(MovieText::coCreateInstance);
    ComRef<IDDrawExclModeVideo> mixerExclusive;
    if (!Query(mixer.get(), IID_IDDrawExclModeVideo, mixerExclusive)) return Failed(MovieText::mixerQueryInterface);
    if (!Step(mixerExclusive->SetDDrawObject(directDraw), MovieText::setDDrawObject)) return false;
    if (!Step(mixerExclusive->SetDDrawSurface(primary), MovieText::setDDrawSurface)) return false;
    if (!Step(mixerExclusive->SetDrawParameters(nullptr, &destRect_), MovieText::setDrawParameters)) return false;
    // In the graph before the render, so that the render can connect video to it.
    if (!Step(builder->AddFilter(mixer.get(), L"Overlay Mixer"), MovieText::addFilter)) return false;
    if (!Step(builder->RenderFile(fileName_.c_str(), nullptr), MovieText::renderFile)) return false;

    ComRef<IPin> mixerIn = FilterFindInputPin(mixer.get());
    if (!mixerIn) return Failed(MovieText::filterFindInputPin);
    ComRef<IPin> upstream;
    if (FAILED(mixerIn->ConnectedTo(upstream.Put())) || !upstream) {
        if (!SwapRendererForMixer(builder.get(), mixerIn.get(), upstream)) return false;
    }

    ComRef<IMixerPinConfig> pinConfig;
    if (!Query(mixerIn.get(), IID_IMixerPinConfig, pinConfig)) return Failed(MovieText::pinConfigQueryInterface);
    // The overlay shows where the host's primary surface is RGB black. This
    // step leaves no debugger text; the log names it all the same.
    COLORKEY black{CK_RGB, 0, 0, 0};
    if (const HRESULT keyed = pinConfig->SetColorKey(&black); FAILED(keyed)) {
        failure_ = {MovieText::setColorKey, keyed};
        return false;
    }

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
