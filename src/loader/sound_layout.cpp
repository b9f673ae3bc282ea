#include "loader/sound_layout.hpp"

#include <algorithm>

#include "base/text.hpp"

namespace cpcdigi::loader {

std::string SoundDiskName(int number, int count, std::string_view extension) {
    std::string name = count == 1 ? "SOUND   SND" : "SOUND-00SND";
    if (count != 1) {
        name[6] = static_cast<char>('0' + number / 10);
        name[7] = static_cast<char>('0' + number % 10);
    }
    name.replace(base::kBaseNameSize, base::kNameSize - base::kBaseNameSize,
                 base::kNameSize - base::kBaseNameSize, base::kNamePadding);
    name.replace(base::kBaseNameSize, extension.size(), extension);
    return name;
}

std::vector<SoundLayout> LayOutSounds(const SoundKind& kind, Mode mode,
                                      std::span<const std::int32_t> storedLengths) {
    const int count = static_cast<int>(storedLengths.size());
    const bool parted = kind.Memory.size() > 1;
    std::vector<SoundLayout> layouts;
    layouts.reserve(storedLengths.size());
    std::uint64_t next = 0;
    for (int number = 1; number <= count; ++number) {
        SoundLayout layout;
        layout.Number = number;
        layout.StoredLength = static_cast<std::size_t>(storedLengths[number - 1]);
        layout.MemoryOffset = mode == Mode::kOneAtATime ? 0 : next;
        next = layout.MemoryOffset + layout.StoredLength;
        // The regions the sound spans; what passes the last one stays in it,
        // as a 16-bit address (the checks keep every sound within the memory).
        std::uint64_t regionStart = 0;
        std::size_t done = 0;
        for (std::size_t r = 0; r < kind.Memory.size(); ++r) {
            const MemoryRegion& region = kind.Memory[r];
            const bool last = r + 1 == kind.Memory.size();
            const std::uint64_t regionEnd = regionStart + region.Length;
            const std::uint64_t at = layout.MemoryOffset + done;
            if ((at < regionEnd || last) && (done < layout.StoredLength || layout.Parts.empty())) {
                const std::uint64_t room = last ? layout.StoredLength - done : regionEnd - at;
                const std::size_t length = static_cast<std::size_t>(
                    std::min<std::uint64_t>(room, layout.StoredLength - done));
                SoundPart part;
                part.Name11 =
                    SoundDiskName(number, count, parted ? region.PartExtension : kind.Extension);
                part.RamConfig = region.RamConfig;
                part.LoadAddress = static_cast<std::uint16_t>(region.Start + (at - regionStart));
                part.Offset = done;
                part.Length = length;
                layout.Parts.push_back(std::move(part));
                done += length;
            }
            regionStart = regionEnd;
        }
        layouts.push_back(std::move(layout));
    }
    return layouts;
}

}  // namespace cpcdigi::loader
