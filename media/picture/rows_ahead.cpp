#include <cstddef>
#include <new>

#include "media/picture/picture_ahead.h"
#include "media/picture/png_decode.h"

std::unique_ptr<RowsAhead> DecodeRowsAhead(PngFileSource& source, const char* path, DecodeAhead::Admission& admission) {
    PngFile reader(source);
    // Not a PNG, or a header libpng refuses: the hook's own open ends it.
    if (!reader.Open(path)) return nullptr;
    const std::uint64_t bytes = std::uint64_t{reader.Width()} * reader.Height() * 4;
    if (bytes > kMaxDibBytes || !admission.Admit(static_cast<std::size_t>(bytes))) return nullptr;
    std::unique_ptr<RowsAhead> out(new (std::nothrow) RowsAhead);
    if (out == nullptr) return nullptr;
    // Every byte is decoded: only a whole image is handed on.
    out->memory.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(bytes)]);
    if (out->memory == nullptr) return nullptr;
    // A cut, or no memory inside libpng, is left to the hook's own decode:
    // it ends there as it ends today, whichever of the two it was.
    if (!reader.ReadRows(out->memory.get())) return nullptr;
    out->width = reader.Width();
    out->height = reader.Height();
    return out;
}
