#include "movie/movie_slots.h"

#include <memory>
#include <new>
#include <utility>

#include "host/host_call.h"
#include "host/host_profile.h"
#include "host/plugin_log.h"
#include "host/stubs.h"
#include "media/lookup/alternative_file.h"
#include "media/picture/bga_picture.h"
#include "movie/movie.h"
#include "movie/movie_texts.h"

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

// The log's texts for the two ways out that leave no debugger text.
constexpr char kSlotOutside[] = "a BMSID outside the slot table";
constexpr char kNoMemory[] = "no memory for the Movie";

// False: the debugger has the step's text, and failure has it for the log.
bool Failed(MovieFailure& failure, const char* step) {
    OutputDebugStringA(step);
    failure = {step, S_OK};
    return false;
}

// The host's raw DirectDraw object and primary surface, for a new graph.
bool HostDirectDraw(ComRef<IDirectDraw>& directDraw, ComRef<IDirectDrawSurface>& primary, MovieFailure& failure) {
    ComRef<IUnknown> dd7 = InternalObject(HP::mDDraw);
    if (!dd7) return Failed(failure, MovieText::directDrawObject);
    ComRef<IUnknown> prim7 = InternalObject(HP::mPrimSurf);
    if (!prim7) return Failed(failure, MovieText::primaryObject);
    if (!Query(dd7.get(), IID_IDirectDraw, directDraw)) return Failed(failure, MovieText::directDrawQuery);
    if (!Query(prim7.get(), IID_IDirectDrawSurface, primary)) return Failed(failure, MovieText::primaryQuery);
    return true;
}

std::wstring WideText(const std::string& ansi) {
    std::wstring wide;
    const int length = MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), nullptr, 0);
    if (length <= 0) return wide;
    wide.resize(static_cast<std::size_t>(length));
    MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), wide.data(), length);
    return wide;
}

// The first existing movie under the slot's converted name, as a wide path;
// false when there is none.
bool FindMovie(const std::string& file, std::wstring& movie) noexcept {
    try {
        std::string found = file;
        if (!ResolveAlternativeFile(found, MovieExtensions)) return false;
        movie = WideText(found);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// One line: the slot, the name asked, the movie found and what became of it.
void LogMovieLoad(std::int32_t BMSID, void* hostText, const std::wstring& movie, const MovieFailure& failure,
                  std::int16_t placeholder) noexcept {
    const PluginLog::Name asked(static_cast<const wchar_t*>(hostText));
    const PluginLog::Name found(movie.c_str());
    const char* surface = placeholder != 0 ? "black placeholder" : "the black placeholder could not be made";
    const SlotName slot(BMSID);
    if (failure.step == nullptr) {
        PluginLog::Line("movie slot %s %s: found %s; graph built; %s", slot.text, asked.Text(), found.File(), surface);
    } else if (FAILED(failure.result)) {
        PluginLog::Line("movie slot %s %s: found %s; failed at %s 0x%08lx; %s", slot.text, asked.Text(), found.File(),
                        failure.step, static_cast<unsigned long>(failure.result), surface);
    } else {
        PluginLog::Line("movie slot %s %s: found %s; failed at %s; %s", slot.text, asked.Text(), found.File(),
                        failure.step, surface);
    }
}

}  // namespace

MovieFailure CreateMovieForSlot(std::int32_t BMSID, const std::wstring& fileName) {
    MovieFailure failure;
    std::unique_ptr<Movie>* slot = SlotAt(BMSID);
    if (slot == nullptr) return {kSlotOutside, S_OK};
    if (*slot) {
        Failed(failure, MovieText::slotTaken);
        return failure;
    }
    std::unique_ptr<Movie> movie(new (std::nothrow) Movie);
    if (!movie) return {kNoMemory, E_OUTOFMEMORY};
    try {
        movie->SetFile(fileName);
    } catch (const std::bad_alloc&) {
        // Called inside host code: nothing may leave.
        return {kNoMemory, E_OUTOFMEMORY};
    }
    ComRef<IDirectDraw> directDraw;
    ComRef<IDirectDrawSurface> primary;
    if (!HostDirectDraw(directDraw, primary, failure)) return failure;
    if (!movie->BuildGraph(directDraw.get(), primary.get())) {
        // The log names the graph's own step; the debugger gets both texts.
        OutputDebugStringA(MovieText::buildGraph);
        return movie->BuildFailure();
    }
    *slot = std::move(movie);
    return failure;
}

extern "C" std::int16_t __stdcall BgaSlotLoadBody(std::int32_t BMSID, void** path, void** surface, void* desc) {
    // One conversion of the host's name serves the movie lookup and the picture load.
    std::string file;
    if (!BgaFileName(*path, file)) return CreatePlaceholderSurface(desc, surface);
    std::wstring movieFile;
    if (!FindMovie(file, movieFile)) {
        const BgaPictureLoad load = LoadBgaPicture(file, surface, desc);
        if (PluginLog::On()) LogBgaLoad(*path, SlotName(BMSID).text, file, load);
        return load.result;
    }
    const MovieFailure failure = CreateMovieForSlot(BMSID, movieFile);
    const std::int16_t placeholder = CreatePlaceholderSurface(desc, surface);
    if (PluginLog::On()) LogMovieLoad(BMSID, *path, movieFile, failure, placeholder);
    // The host's per-slot load reads 0 here when its slot got the placeholder.
    return placeholder != 0 ? 0 : 1;
}

HOST_FRAME_WORD_THEN_BODY(BgaSlotLoadHook, BgaSlotLoadBody, HP::hostSlotLoadBmsidFrameOffset)

extern "C" std::uint32_t __stdcall MovieFrameHook() {
    auto& changeSlot = *HostPtr<std::int32_t>(HP::hostBgaChangeSlot);
    auto& changeFlag = *HostPtr<std::int16_t>(HP::hostBgaChangeFlag);
    if (changeFlag == -1 && changeSlot != -1) {
        if (Movie* next = MovieAt(changeSlot)) {
            if (currentMovie != nullptr) currentMovie->Park();
            currentMovie = next;
            currentMovie->Start();
            changeSlot = -1;
            changeFlag = 0;
        }
    }
    if (currentMovie != nullptr && currentMovie->HasEnded()) {
        currentMovie->Park();
        currentMovie = nullptr;
    } else if (currentMovie != nullptr) {
        const std::int32_t* area = HostPtr<std::int32_t>(HP::hostBgaRect);  // x, y, width, height
        RECT target{};
        if (*HostPtr<std::int16_t>(HP::hostBgaHideFlag) != -1) {
            target = {area[0] + clientOrigin.x, area[1] + clientOrigin.y, area[0] + area[2] + clientOrigin.x,
                      area[1] + area[3] + clientOrigin.y};
        }
        currentMovie->Place(target);
    }
    return HostRoutine<std::uint32_t(__stdcall*)()>(HP::hostFrameRoutine)();
}

extern "C" void __stdcall MovieStopAllBody() {
    if (currentMovie != nullptr) {
        currentMovie->Place({});
        currentMovie->Stop();
        currentMovie = nullptr;
    }
    for (std::unique_ptr<Movie>& slot : movie_array.slots) slot.reset();
}

// The host goes on into hostStopAllTail with its own return address on the
// stack, as its call of the tail left it.
HOST_BODY_THEN_JUMP(MovieStopAllHook, MovieStopAllBody, HP::hostStopAllTail)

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
