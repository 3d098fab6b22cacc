#include "media/picture/picture_ahead.h"

#include <cstddef>
#include <cstdint>

#include "media/picture/win32_png_source.h"

namespace {

// The stamp the file opened with goes to the pool before any memory is
// asked for.
class StampedAdmission final : public DecodeAhead::Admission {
public:
    StampedAdmission(const Win32PngSource& file, DecodeAhead::Admission& pool) : file_(file), pool_(pool) {}
    bool Admit(std::size_t bytes) override {
        std::uint64_t size = 0;
        std::uint64_t writeTime = 0;
        if (!file_.Stamp(size, writeTime)) return false;
        pool_.Stamp(size, writeTime);
        return pool_.Admit(bytes);
    }

private:
    const Win32PngSource& file_;
    DecodeAhead::Admission& pool_;
};

class PictureKind final : public DecodeAhead::Kind {
public:
    std::unique_ptr<DecodeAhead::Decoded> Decode(const char* path, DecodeAhead::Admission& admission) const override {
        // The stamp as the file opens, before a byte of it is read.
        Win32PngSource file(true);
        StampedAdmission stamped(file, admission);
        return DecodeRowsAhead(file, path, stamped);
    }
    bool StampsItsFile() const override { return true; }
};

PictureKind gPictures;

}  // namespace

DecodeAhead::Kind& PicturesAhead() { return gPictures; }
