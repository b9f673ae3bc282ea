// The image reader on any bytes, then the listing, the renderings and the
// loader's text of whatever it reads: an image is either refused in one line
// or read into a disk that every later step handles, and nothing reads
// outside the bytes (the sanitizers watch every access).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/render.hpp"
#include "audio/wav.hpp"
#include "core/disk_preview.hpp"
#include "disk/cpm_directory.hpp"
#include "disk/dsk_reader.hpp"
#include "fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using cpcdigi::fuzz::Require;
    // A buffer of exactly the input's size, so that a read past its end is caught.
    const std::vector<std::uint8_t> image(data, data + size);
    const auto read = cpcdigi::disk::ReadDiskImage(image);
    if (!read) {
        Require(read.Error().Reason.find('\n') == std::string::npos, "a refusal is one line");
        return 0;
    }
    const cpcdigi::disk::DiskContents& disk = *read;
    Require(disk.UsedBlocks <= cpcdigi::disk::DataBlockCount(disk.Format),
            "no more blocks used than exist");

    const std::string listing = cpcdigi::core::FormatListing(disk);
    Require(static_cast<std::size_t>(std::count(listing.begin(), listing.end(), '\n')) ==
                disk.Files.size() + 2,
            "a line a file, a blank line and the space used");

    std::size_t rendered = 0;
    for (const cpcdigi::disk::DiskFile& file : disk.Files) {
        const auto fileData = cpcdigi::disk::FileData(file);
        if (file.Header) {
            Require(fileData.size() == file.Header->Length, "a header's length is the data's");
        }
        const std::string host = cpcdigi::core::HostFileName(file);
        Require(!host.empty() && host.find('/') == std::string::npos && host != "." && host != "..",
                "a host name stays in the output directory");
        // Every file with a header is a sound, but BASIC and the hi-fi player.
        if (file.Header && !cpcdigi::disk::amsdos::IsBasicFile(*file.Header) &&
            file.Name11 != "HIFI    BIN") {
            ++rendered;
        }
    }

    const auto outputs = cpcdigi::core::RenderSoundFiles(disk);
    Require(outputs.size() == rendered, "one WAV file for each sound");
    for (const auto& output : outputs) {
        Require(
            output.Bytes.size() == cpcdigi::audio::wav::kHeaderSize +
                                       output.SampleCount * cpcdigi::audio::wav::kBytesPerSample,
            "a WAV file is its header and its samples");
    }

    const auto text = cpcdigi::core::LoaderProgram(disk);
    Require(text || !text.Error().Reason.empty(), "the loader's text or a reason");
    return 0;
}
