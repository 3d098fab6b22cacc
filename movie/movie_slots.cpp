#include "movie/movie_slots.h"

#include <memory>
#include <new>

#include "host/entry_stubs.h"
#include "host/host_call.h"
#include "host/host_profile.h"
#include "host/host_string.h"
#include "media/alternative_file.h"
#include "media/bga_picture.h"
#include "movie/movie.h"

namespace HP = HostProfile;

namespace {

// Movies live from their slot's load to the host's stop-all. At process end
// the DirectShow libraries may be gone already, so the table lets nothing go
// then: the union keeps the members' destructors from running at exit.
union MovieTable {
    std::unique_ptr<Movie> slots[kMovieSlotCount];
    constexpr MovieTable() : slots() {}
    ~MovieTable() {}
};

MovieTable movie_array;
Movie* currentMovie = nullptr;  // the Movie playing, not owned
POINT clientOrigin{};           // screen position of the host window's client area

// A BMSID outside the table names a slot that holds no Movie.
std::unique_ptr<Movie>* SlotAt(std::int32_t BMSID) {
    if (BMSID < 0 || BMSID >= kMovieSlotCount) return nullptr;
    return &movie_array.slots[BMSID];
}
Movie* MovieAt(std::int32_t BMSID) {
    std::unique_ptr<Movie>* slot = SlotAt(BMSID);
    return slot != nullptr ? slot->get() : nullptr;
}

// The raw DirectDraw interface behind a DirectX for Visual Basic object held
// in a host global; null when the global is empty or the object has none.
ComRef<IUnknown> InternalObject(HostAddress global) {
    ComRef<IUnknown> raw;
    void* object = HostObject(global);
    if (object == nullptr) return raw;
    if (CallSlot(object, HP::Slot::internalGetObject, raw.PutVoid()) < 0) raw.Reset();
    return raw;
}

void SetCurrentMovieRect(const RECT& rect) {
    currentMovie->destRect = rect;
    if (currentMovie->exclusive) currentMovie->exclusive->SetDrawParameters(nullptr, &currentMovie->destRect);
}
bool StopCurrentMovie() {
    if (!currentMovie->graph || !currentMovie->control) return false;
    return currentMovie->control->StopWhenReady() == S_OK;
}
bool RewindCurrentMovie() {
    if (!currentMovie->seeking) return false;
    LONGLONG start = 0;
    return currentMovie->seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr,
                                               AM_SEEKING_NoPositioning) == S_OK;
}
// Hidden, stopped and back at its beginning: ready for its next start.
void ParkCurrentMovie() {
    SetCurrentMovieRect({});
    StopCurrentMovie();
    RewindCurrentMovie();
}

std::wstring WideText(const std::string& ansi) {
    std::wstring wide;
    const int length = MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), nullptr, 0);
    if (length <= 0) return wide;
    wide.resize(static_cast<std::size_t>(length));
    MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), wide.data(), length);
    return wide;
}

}  // namespace

void CreateMovieForSlot(std::int32_t BMSID, const std::wstring& fileName) {
    std::unique_ptr<Movie>* slot = SlotAt(BMSID);
    if (slot == nullptr) return;
    if (*slot) {
        OutputDebugStringA("movie_array[BMSID]");
        return;
    }
    std::unique_ptr<Movie> movie(new (std::nothrow) Movie);
    if (!movie) return;
    try {
        movie->fileName = fileName;
    } catch (const std::bad_alloc&) {
        return;
    }
    ComRef<IUnknown> dd7 = InternalObject(HP::mDDraw);
    if (!dd7) return (void)OutputDebugStringA("mDDraw->InternalGetObject");
    ComRef<IUnknown> prim7 = InternalObject(HP::mPrimSurf);
    if (!prim7) return (void)OutputDebugStringA("mPrimSurf->InternalGetObject");
    ComRef<IDirectDraw> directDraw;
    if (!Query(dd7.get(), IID_IDirectDraw, directDraw)) return (void)OutputDebugStringA("dd7->QueryInterface");
    ComRef<IDirectDrawSurface> primary;
    if (!Query(prim7.get(), IID_IDirectDrawSurface, primary)) return (void)OutputDebugStringA("prim7->QueryInterface");
    if (!movie->BuildGraph(directDraw.get(), primary.get())) return (void)OutputDebugStringA("movie->BuildGraph");
    *slot = std::move(movie);
}

extern "C" std::int16_t __stdcall BgaSlotLoadBody(std::int32_t BMSID, void** path, void** surface, void* desc) {
    std::wstring movieFile;
    try {
        std::string file = AnsiCopy(*path);
        if (!ResolveAlternativeFile(file, MovieExtensions)) return BgaLoadDetour(path, surface, desc);
        movieFile = WideText(file);
    } catch (const std::bad_alloc&) {
        return BgaLoadDetour(path, surface, desc);
    }
    CreateMovieForSlot(BMSID, movieFile);
    // The host's per-slot load reads 0 here when its slot got the placeholder.
    return CreatePlaceholderSurface(desc, surface) != 0 ? 0 : 1;
}

// The host routine around the load keeps its frame base in EBP; the word at
// EBP+8, its first stack argument, is the BMSID of the slot being loaded.
extern "C" __attribute__((naked)) void BgaSlotLoadHook() {
    asm volatile(
        "popl %%eax\n\t"
        "pushl 8(%%ebp)\n\t"
        "pushl %%eax\n\t"
        "jmp %P0"
        :
        : "i"(&BgaSlotLoadBody));
}

extern "C" std::uint32_t __stdcall MovieFrameHook() {
    auto& changeSlot = *HostPtr<std::int32_t>(HP::hostBgaChangeSlot);
    auto& changeFlag = *HostPtr<std::int16_t>(HP::hostBgaChangeFlag);
    if (changeFlag == -1 && changeSlot != -1) {
        if (Movie* next = MovieAt(changeSlot)) {
            if (currentMovie != nullptr) ParkCurrentMovie();
            currentMovie = next;
            if (currentMovie->graph && currentMovie->control) currentMovie->control->Run();
            changeSlot = -1;
            changeFlag = 0;
        }
    }
    if (currentMovie != nullptr) {
        long eventCode = 0;
        // E_ABORT: the zero timeout passed with the movie still running.
        if (currentMovie->graph && currentMovie->events &&
            currentMovie->events->WaitForCompletion(0, &eventCode) != E_ABORT) {
            ParkCurrentMovie();
            currentMovie = nullptr;
        } else {
            const std::int32_t* area = HostPtr<std::int32_t>(HP::hostBgaRect);  // x, y, width, height
            RECT target{};
            if (*HostPtr<std::int16_t>(HP::hostBgaHideFlag) != -1) {
                target = {area[0] + clientOrigin.x, area[1] + clientOrigin.y, area[0] + area[2] + clientOrigin.x,
                          area[1] + area[3] + clientOrigin.y};
            }
            SetCurrentMovieRect(target);
        }
    }
    return HostRoutine<std::uint32_t(__stdcall*)()>(HP::hostFrameRoutine)();
}

extern "C" void __stdcall StopAllMovies() {
    if (currentMovie != nullptr) {
        SetCurrentMovieRect({});
        StopCurrentMovie();
        currentMovie = nullptr;
    }
    for (std::unique_ptr<Movie>& slot : movie_array.slots) slot.reset();
}

// The host goes on into hostStopAllTail with its own return address on the
// stack, as its call of the tail left it.
HOST_BODY_THEN_JUMP(MovieStopAllHook, StopAllMovies, HP::hostStopAllTail)

extern "C" LRESULT __stdcall WindowProcHook(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_MOVE) {
        // The overlay is placed in screen coordinates.
        RECT client;
        GetClientRect(hwnd, &client);
        clientOrigin = {client.left, client.top};
        ClientToScreen(hwnd, &clientOrigin);
    }
    return HostRoutine<WNDPROC>(HP::hostWindowProc)(hwnd, message, wParam, lParam);
}
