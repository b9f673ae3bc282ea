#include "core/image_preview.hpp"

#include <memory>

#include "core/tape_preview.hpp"
#include "disk/dsk_reader.hpp"
#include "tape/tape_image.hpp"

namespace cpcdigi::core {

ImageType TypeOfImage(std::span<const std::uint8_t> start) {
    if (tape::StartsLikeTape(start)) {
        return {"CPC tape image", tape::kMaxTapeImageSize, "any CDT image read here"};
    }
    return {"CPC " + std::string(disk::kCpcData.Name) + " disk image", disk::edsk::kMaxImageSize,
            "any DSK image"};
}

base::Result<ImagePreview> OpenImage(std::span<const std::uint8_t> bytes) {
    ImagePreview preview;
    if (tape::StartsLikeTape(bytes)) {
        auto read = tape::ReadTape(bytes);
        if (!read) {
            return std::move(read).Error();
        }
        const auto tape = std::make_shared<const tape::TapeContents>(std::move(*read));
        preview.Listing = tape::FormatTapeListing(*tape);
        preview.RenderSounds = [tape](audio::AyTable levels) {
            return RenderTapeSoundFiles(*tape, levels);
        };
        preview.LoaderProgram = [tape]() { return TapeLoaderProgram(*tape); };
        return preview;
    }
    auto read = disk::ReadDiskImage(bytes);
    if (!read) {
        return std::move(read).Error();
    }
    const auto disk = std::make_shared<const disk::DiskContents>(std::move(*read));
    preview.Listing = FormatListing(*disk);
    preview.RenderSounds = [disk](audio::AyTable levels) {
        return RenderSoundFiles(*disk, levels);
    };
    preview.LoaderProgram = [disk]() { return LoaderProgram(*disk); };
    return preview;
}

}  // namespace cpcdigi::core
