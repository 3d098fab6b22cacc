#include "movie/movie.h"

#include <windows.h>

#include "movie/mixer_pin_config.h"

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
    if (!renderer) return Failed("FilterFindByCLSIDs");
    ComRef<IPin> rendererIn = FilterFindInputPin(renderer.get());
    if (!rendererIn || FAILED(rendererIn->ConnectedTo(upstream.Put())) || !upstream) return Failed("ConnectedTo2");
    if (FAILED(builder->Disconnect(rendererIn.get()))) return Failed("Disconnect");
    if (FAILED(builder->Disconnect(upstream.get()))) return Failed("Disconnect");
    if (FAILED(builder->Connect(upstream.get(), mixerIn))) return Failed("Connect");
    if (FAILED(builder->RemoveFilter(renderer.get()))) return Failed("RemoveFilter");
    OutputDebugStringA("Hage");
    return true;
}

}  // namespace

bool Movie::BuildGraph(IDirectDraw* directDraw, IDirectDrawSurface* primary) {
    exclusive.Reset();
    events.Reset();
    seeking.Reset();
    control.Reset();
    graph.Reset();

    ComRef<IGraphBuilder> builder;
    if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, kClassContext, IID_IGraphBuilder, builder.PutVoid())) ||
        !builder) {
        return Failed("CoCreateInstance");
    }
    ComRef<IBaseFilter> mixer;
    if (FAILED(CoCreateInstance(CLSID_OverlayMixer, nullptr, kClassContext, IID_IBaseFilter, mixer.PutVoid())) ||
        !mixer) {
        return Failed("CoCreateInstance");
    }
    ComRef<IDDrawExclModeVideo> mixerExclusive;
    if (!Query(mixer.get(), IID_IDDrawExclModeVideo, mixerExclusive)) return Failed("mixer->QueryInterface");
    if (FAILED(mixerExclusive->SetDDrawObject(directDraw))) return Failed("SetDDrawObject");
    if (FAILED(mixerExclusive->SetDDrawSurface(primary))) return Failed("SetDDrawSurface");
    if (FAILED(mixerExclusive->SetDrawParameters(nullptr, &destRect))) return Failed("SetDrawParameters");
    // In the graph before the render, so that the render can connect video to it.
    if (FAILED(builder->AddFilter(mixer.get(), L"Overlay Mixer"))) return Failed("AddFilter");
    if (FAILED(builder->RenderFile(fileName.c_str(), nullptr))) return Failed("RenderFile");

    ComRef<IPin> mixerIn = FilterFindInputPin(mixer.get());
    if (!mixerIn) return Failed("FilterFindInputPin");
    ComRef<IPin> upstream;
    if (FAILED(mixerIn->ConnectedTo(upstream.Put())) || !upstream) {
        if (!SwapRendererForMixer(builder.get(), mixerIn.get(), upstream)) return false;
    }

    ComRef<IMixerPinConfig> pinConfig;
    if (!Query(mixerIn.get(), IID_IMixerPinConfig, pinConfig)) return Failed("QueryInterface");
    // The overlay shows where the host's primary surface is RGB black.
    COLORKEY black{CK_RGB, 0, 0, 0};
    if (FAILED(pinConfig->SetColorKey(&black))) return false;

    exclusive = std::move(mixerExclusive);
    graph = std::move(builder);
    graph->QueryInterface(IID_IMediaControl, control.PutVoid());
    graph->QueryInterface(IID_IMediaSeeking, seeking.PutVoid());
    graph->QueryInterface(IID_IMediaEvent, events.PutVoid());
    return true;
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
