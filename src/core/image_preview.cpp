#include "core/image_preview.hpp"

#include "core/medium.hpp"

namespace cpcdigi::core {
namespace {

// The medium whose images start as `start` does; for bytes no medium
// claims, the first of Media(), whose reader names the fault.
Medium MediumOfImage(std::span<const std::uint8_t> start) {
    std::vector<Medium> media = Media();
    for (Medium& medium : media) {
        if (medium.Open && medium.StartsLike(start)) {
            return std::move(medium);
        }
    }
    return std::move(media.front());
}

}  // namespace

ImageType TypeOfImage(std::span<const std::uint8_t> start) {
    return MediumOfImage(start).Type();
}

base::Result<ImagePreview> OpenImage(std::span<const std::uint8_t> bytes) {
    return MediumOfImage(bytes).Open(bytes);
}

}  // namespace cpcdigi::core
