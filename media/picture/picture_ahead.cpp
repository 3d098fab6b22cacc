#include "media/picture/picture_ahead.h"

#include "media/picture/win32_png_source.h"

namespace {

class PictureKind final : public DecodeAhead::Kind {
public:
    std::unique_ptr<DecodeAhead::Decoded> Decode(const char* path, DecodeAhead::Admission& admission) const override {
        Win32PngSource file;
        return DecodeRowsAhead(file, path, admission);
    }
};

PictureKind gPictures;

}  // namespace

DecodeAhead::Kind& PicturesAhead() { return gPictures; }
