// The core's API for the browser page, through embind: the live checks from
// sizes, the disk made from the sounds, an image read back and each sound
// rendered as the CPC plays it. Every text the page shows about a disk comes
// from here, worded by the core.

#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "audio/convert.hpp"
#include "audio/decode.hpp"
#include "audio/hifi.hpp"
#include "audio/render.hpp"
#include "audio/wav.hpp"
#include "core/disk_preview.hpp"
#include "core/make_disk.hpp"
#include "core/refusal.hpp"
#include "disk/amsdos_header.hpp"
#include "disk/cpm_directory.hpp"
#include "disk/dsk_reader.hpp"
#include "loader/hifi_player.hpp"
#include "loader/player_routine.hpp"

namespace cpcdigi::web {
namespace {

using emscripten::val;

// The sample rate of the sounds given to the core, and the centre of their range.
inline constexpr std::uint32_t kSoundRate = audio::kSoundRate;
inline constexpr int kSampleMidpoint = 128;
inline constexpr unsigned kEightToSixteenBits = 8;

// What the loader prints: the text of each `print "..."` statement.
inline constexpr std::string_view kPrintOpening = "print \"";
inline constexpr char kQuote = '"';
inline constexpr std::string_view kRemark = "rem";
inline constexpr int kDecimalBase = 10;

// A copy of a Uint8Array (or any array of bytes) in the module's memory.
std::vector<std::uint8_t> BytesOf(const val& array) {
    std::vector<std::uint8_t> bytes(array["length"].as<unsigned>());
    // The view is made after the allocation, so a growth of memory cannot detach it.
    val(emscripten::typed_memory_view(bytes.size(), bytes.data())).call<void>("set", array);
    return bytes;
}

// A Uint8Array of its own holding `bytes`.
val Uint8ArrayOf(std::span<const std::uint8_t> bytes) {
    return val::global("Uint8Array")
        .new_(emscripten::typed_memory_view(bytes.size(), bytes.data()));
}

val LinesArray(const std::vector<std::string>& lines) {
    val array = val::array();
    for (const std::string& line : lines) {
        array.call<void>("push", line);
    }
    return array;
}

// The lines the loader prints when it is RUN, in line-number order: every
// print statement's text (the subroutines from line 600 print nothing).
std::vector<std::string> PrintedLines(std::string_view loaderText) {
    struct Printed {
        int LineNumber = 0;
        std::string Text;
    };
    std::vector<Printed> printed;
    while (!loaderText.empty()) {
        const std::size_t end = std::min(loaderText.find(loader::kLineEnd), loaderText.size());
        std::string_view line = loaderText.substr(0, end);
        loaderText.remove_prefix(std::min(end + loader::kLineEnd.size(), loaderText.size()));
        int lineNumber = 0;
        while (!line.empty() && line.front() >= '0' && line.front() <= '9') {
            lineNumber = lineNumber * kDecimalBase + (line.front() - '0');
            line.remove_prefix(1);
        }
        // A remark's text is not run, even where it reads like a statement.
        const std::size_t statement = std::min(line.find_first_not_of(' '), line.size());
        if (line.substr(statement).starts_with(kRemark)) {
            continue;
        }
        for (std::size_t at = line.find(kPrintOpening); at != std::string_view::npos;
             at = line.find(kPrintOpening, at)) {
            at += kPrintOpening.size();
            const std::size_t close = std::min(line.find(kQuote, at), line.size());
            printed.push_back({lineNumber, std::string(line.substr(at, close - at))});
            at = close;
        }
    }
    std::stable_sort(printed.begin(), printed.end(), [](const Printed& a, const Printed& b) {
        return a.LineNumber < b.LineNumber;
    });
    std::vector<std::string> lines;
    lines.reserve(printed.size());
    for (Printed& p : printed) {
        lines.push_back(std::move(p.Text));
    }
    return lines;
}

// What the disk's loader prints, read from the loader on the disk itself;
// nothing for a disk without one.
std::vector<std::string> LoaderScreen(const disk::DiskContents& disk) {
    std::string error;
    const std::vector<std::uint8_t> loader = core::LoaderText(disk, error);
    return PrintedLines({reinterpret_cast<const char*>(loader.data()), loader.size()});
}

core::Mode ModeOrRefusal(int number, std::optional<core::Refusal>& refused) {
    const std::optional<core::Mode> mode = core::ModeFromNumber(number);
    if (!mode) {
        refused = core::Refusal{core::RefusalKind::kInvalidMode, {}, {}, number, {}};
        return core::Mode::kOneAtATime;
    }
    return *mode;
}

// The fixed figures the page shows beside the live ones.
val Limits() {
    val limits = val::object();
    limits.set("entryCount", static_cast<unsigned>(disk::cpm::kEntryCount));
    limits.set("dataKilobytes", static_cast<unsigned>(disk::cpm::kDataBlockCount *
                                                      disk::cpm::kBlockSize / core::kKilobyte));
    limits.set("maxSoundSize", static_cast<double>(core::kMaxSoundSize));
    limits.set("maxMode2TotalSize", static_cast<double>(core::kMaxMode2TotalSize));
    limits.set("maxHifiSoundLength", static_cast<double>(loader::kHifiMaxSoundLength));
    limits.set("soundRate", kSoundRate);
    return limits;
}

core::SoundKind KindOf(bool hifi) {
    return hifi ? core::SoundKind::kHifi : core::SoundKind::kFourBit;
}

// Bytes a sound of `length` samples at 8 kHz takes on the disk: its packed
// levels (hi-fi: a byte a sample) and its AMSDOS header.
double SoundDiskBytes(double length, bool hifi) {
    const auto samples = static_cast<std::size_t>(length);
    return static_cast<double>((hifi ? samples : audio::PackedLength(samples)) +
                               disk::amsdos::kHeaderSize);
}

// The checks of a run from the sizes alone, for sounds given as
// {name, length, decoded}: what the admitted sounds and the loader take, the
// memory all the sounds would take in mode 2, and the first refusal with the
// index of the sound it names (-1 for none, or for the disk as a whole).
val Capacity(int modeNumber, bool hifi, const val& sounds) {
    std::optional<core::Refusal> refused;
    core::SoundBudget budget{ModeOrRefusal(modeNumber, refused), 0, {}, KindOf(hifi)};
    int refusedAt = -1;
    double memory = 0;
    const unsigned count = sounds["length"].as<unsigned>();
    for (unsigned i = 0; i < count && !refused; ++i) {
        const val sound = sounds[i];
        const auto length = static_cast<std::uint64_t>(sound["length"].as<double>());
        refused = core::AddToBudget(budget, sound["name"].as<std::string>(), length,
                                    sound["decoded"].as<bool>());
        if (refused) {
            refusedAt = static_cast<int>(i);
        }
    }
    for (unsigned i = 0; i < count; ++i) {
        memory += sounds[i]["length"].as<double>();
    }
    // The gauge shows the sounds admitted so far, however the run ends.
    const auto plan = core::PlanDisk(budget);
    const disk::Footprint need = std::holds_alternative<core::DiskPlan>(plan)
                                     ? std::get<core::DiskPlan>(plan).Need
                                     : std::get<core::Refusal>(plan).Need;
    if (!refused && std::holds_alternative<core::Refusal>(plan)) {
        refused = std::get<core::Refusal>(plan);
    }
    val result = val::object();
    result.set("entries", static_cast<unsigned>(need.Entries));
    result.set("kilobytes",
               static_cast<unsigned>(need.Blocks * disk::cpm::kBlockSize / core::kKilobyte));
    result.set("memory", memory);
    result.set("refusal", refused ? core::RefusalText(*refused) : std::string());
    result.set("refusedAt", refusedAt);
    return result;
}

// The disk made from sounds given as {name, samples: Uint8Array, decoded}:
// {image: Uint8Array, screen: [the loader's printed lines]} or {refusal: text}.
val MakeDiskImage(int modeNumber, bool keepLevel, bool hifi, const val& sounds) {
    std::optional<core::Refusal> refused;
    const core::Mode mode = ModeOrRefusal(modeNumber, refused);
    val result = val::object();
    if (refused) {
        result.set("refusal", core::RefusalText(*refused));
        return result;
    }
    const unsigned count = sounds["length"].as<unsigned>();
    std::vector<std::string> names;
    std::vector<std::vector<std::uint8_t>> samples;
    names.reserve(count);
    samples.reserve(count);
    std::vector<core::Sound> input;
    input.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
        const val sound = sounds[i];
        names.push_back(sound["name"].as<std::string>());
        samples.push_back(BytesOf(sound["samples"]));
        input.push_back({names.back(), samples.back(), sound["decoded"].as<bool>()});
    }
    const core::MadeDisk made = core::MakeDisk({mode, keepLevel, hifi}, input);
    if (made.Refused) {
        result.set("refusal", core::RefusalText(*made.Refused));
        return result;
    }
    result.set("image", Uint8ArrayOf(made.Image));
    result.set("screen", LinesArray(LoaderScreen(disk::ReadDiskImage(made.Image).Contents)));
    return result;
}

// An image's contents as the preview shows them: {listing, sounds: [{name,
// wav, seconds}], screen: [the loader's printed lines]}, or {error}.
val OpenDiskImage(const val& bytes) {
    const std::vector<std::uint8_t> image = BytesOf(bytes);
    const disk::DiskReadResult read = disk::ReadDiskImage(image);
    val result = val::object();
    if (!read.Error.empty()) {
        result.set("error", read.Error);
        return result;
    }
    result.set("listing", core::FormatListing(read.Contents));
    val sounds = val::array();
    for (const core::PreviewOutput& output : core::RenderSoundFiles(read.Contents)) {
        val sound = val::object();
        sound.set("name",
                  output.FileName.substr(0, output.FileName.size() - core::kWavExtension.size()));
        sound.set("wav", Uint8ArrayOf(output.Bytes));
        sound.set("seconds", static_cast<double>(output.SampleCount) / audio::kRenderSampleRate);
        sounds.call<void>("push", sound);
    }
    result.set("sounds", sounds);
    result.set("screen", LinesArray(LoaderScreen(read.Contents)));
    return result;
}

// A WAV file of what the CPC plays for these 8 kHz samples, through the
// 4-bit routine or the hi-fi player.
val RenderedWav(const val& samples, bool keepLevel, bool hifi) {
    const std::vector<std::uint8_t> sound = BytesOf(samples);
    std::vector<std::uint8_t> converted(hifi ? sound.size() : audio::PackedLength(sound.size()));
    std::vector<std::int16_t> rendered;
    if (hifi) {
        audio::ConvertHifiSound(sound, converted, keepLevel);
        rendered = audio::RenderHifiSound(converted);
    } else {
        audio::ConvertSound(sound, converted, keepLevel);
        rendered = audio::RenderSound(converted, loader::kPlayerPace);
    }
    return Uint8ArrayOf(audio::wav::MakeWavFile(rendered, audio::kRenderSampleRate));
}

// A WAV file of the 8 kHz samples themselves, to hear a raw sound as given.
val SamplesWav(const val& samples) {
    const std::vector<std::uint8_t> sound = BytesOf(samples);
    std::vector<std::int16_t> wide(sound.size());
    std::transform(sound.begin(), sound.end(), wide.begin(), [](std::uint8_t sample) {
        return static_cast<std::int16_t>((sample - kSampleMidpoint) * (1 << kEightToSixteenBits));
    });
    return Uint8ArrayOf(audio::wav::MakeWavFile(wide, kSoundRate));
}

}  // namespace

EMSCRIPTEN_BINDINGS(cpcdigi) {
    emscripten::function(
        "IsDecodedSoundName",
        +[](const std::string& name) { return audio::IsDecodedSoundName(name); });
    emscripten::function("Limits", &Limits);
    emscripten::function("SoundDiskBytes", &SoundDiskBytes);
    emscripten::function("Capacity", &Capacity);
    emscripten::function("MakeDisk", &MakeDiskImage);
    emscripten::function("OpenDisk", &OpenDiskImage);
    emscripten::function("RenderedWav", &RenderedWav);
    emscripten::function("SamplesWav", &SamplesWav);
}

}  // namespace cpcdigi::web
