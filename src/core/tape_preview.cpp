#include "core/tape_preview.hpp"

#include <algorithm>

#include "base/text.hpp"
#include "loader/loader_text.hpp"

namespace cpcdigi::core {

std::string Name11OfTapeFile(const tape::TapeFile& file) {
    const std::string_view name = file.Name;
    const std::size_t dot = std::min(name.find(base::kExtensionDot), name.size());
    const std::string_view base = name.substr(0, std::min(dot, base::kBaseNameSize));
    const std::string_view extension = name.substr(std::min(dot + 1, name.size()))
                                           .substr(0, base::kNameSize - base::kBaseNameSize);
    std::string name11(base::kNameSize, base::kNamePadding);
    std::copy(base.begin(), base.end(), name11.begin());
    std::copy(extension.begin(), extension.end(),
              name11.begin() + static_cast<std::ptrdiff_t>(base::kBaseNameSize));
    return name11;
}

std::vector<PreviewOutput> RenderTapeSoundFiles(const tape::TapeContents& tape,
                                                audio::AyTable levels) {
    std::vector<SoundFile> files;
    std::vector<SoundFile> players;
    for (const tape::TapeFile& file : tape.Files) {
        std::string name11 = Name11OfTapeFile(file);
        if (tape::IsBinaryType(file.FileType)) {
            (IsPlayerFile(name11) ? players : files).push_back({std::move(name11), 0, file.Data});
        }
    }
    return RenderSounds(files, players, levels);
}

base::Result<std::vector<std::uint8_t>> TapeLoaderProgram(const tape::TapeContents& tape) {
    const std::string name = base::DisplayName(loader::kLoaderDiskName);
    const auto loader = std::find_if(tape.Files.begin(), tape.Files.end(),
                                     [&](const tape::TapeFile& f) { return f.Name == name; });
    if (loader == tape.Files.end()) {
        return base::CannotWrite(name, "the tape has no " + name);
    }
    if (((loader->FileType & tape::kContentsMask) >> tape::kContentsShift) !=
        tape::kContentsAscii) {
        return base::CannotWrite(
            name, name + " is not a text file: its type is " + base::CpcHex(loader->FileType, 2));
    }
    const auto end = std::find(loader->Data.begin(), loader->Data.end(),
                               static_cast<std::uint8_t>(loader::kEndOfFile));
    return std::vector<std::uint8_t>(loader->Data.begin(), end);
}

}  // namespace cpcdigi::core
