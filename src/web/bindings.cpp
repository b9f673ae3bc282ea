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

#include "audio/decode.hpp"
#include "audio/render.hpp"
#include "audio/wav.hpp"
#include "core/disk_preview.hpp"
#include "core/make_image.hpp"
#include "core/refusal.hpp"
#include "core/run_report.hpp"
#include "disk/amsdos_header.hpp"
#include "disk/dsk_reader.hpp"
#include "loader/loader_text.hpp"
#include "loader/sound_kind.hpp"

namespace cpcdigi::web {
namespace {

using emscripten::val;

// The sample rate of the sounds given to the core, and the centre of their range.
inline constexpr std::uint32_t kSoundRate = audio::kSoundRate;
inline constexpr int kSampleMidpoint = 128;
// The resampler's passband ends at this fraction of the band limit, as the
// command line's (libsoxr's high quality, given explicitly there) does.
inline constexpr double kPassbandFraction = 0.91;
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
    const auto loader = core::LoaderProgram(disk);
    if (!loader) {
        return {};
    }
    return PrintedLines({reinterpret_cast<const char*>(loader->data()), loader->size()});
}

// The run's settings from the page's choices; the mode is checked by the caller.
core::RunSettings Settings(core::Mode mode, bool keepLevel, const std::string& kindName) {
    core::RunSettings settings;
    settings.RunMode = mode;
    settings.Kind = &loader::KindNamed(kindName);
    settings.KeepLevel = keepLevel;
    return settings;
}

// Every kind, with the figures the page shows for it.
val Kinds() {
    val kinds = val::array();
    for (const loader::SoundKind* kind : loader::SoundKinds()) {
        val entry = val::object();
        entry.set("name", std::string(kind->Name));
        entry.set("extension", std::string(kind->Extension));
        entry.set("maxSamples", static_cast<double>(kind->MaxSamples));
        entry.set("maxSeconds", loader::Seconds(kind->MaxSamples, 2));
        entry.set("decodeCutoffHertz", kind->DecodeCutoffHertz);
        entry.set("band",
                  std::to_string(static_cast<int>(kind->DecodeCutoffHertz / 1000)) + " kHz");
        entry.set("samplesPerByte", static_cast<double>(kind->SamplesPerByte));
        kinds.call<void>("push", entry);
    }
    return kinds;
}

// The fixed figures the page and its resampler use.
val Constants() {
    val constants = val::object();
    constants.set("soundRate", kSoundRate);
    constants.set("passbandFraction", kPassbandFraction);
    constants.set("minSoundSamples", static_cast<double>(core::kMinSoundSamples));
    constants.set("mode1TotalKilobytes", static_cast<double>(core::kMaxMode1Kilobytes));
    constants.set("renderRate", audio::kRenderSampleRate);
    return constants;
}

// Bytes a sound of `length` samples at 8 kHz takes on the disk: its stored
// bytes and its AMSDOS header.
double SoundDiskBytes(double length, const std::string& kindName) {
    const loader::SoundKind& kind = loader::KindNamed(kindName);
    return static_cast<double>(loader::StoredLength(kind, static_cast<std::size_t>(length)) +
                               disk::amsdos::kHeaderSize);
}

// Inputs of sounds given as {name, length, decoded} and, when `withSamples`,
// samples: their bytes (held in `held`, which must outlive the inputs).
std::vector<core::SoundInput> Inputs(const val& sounds, bool withSamples,
                                     std::vector<std::vector<std::uint8_t>>& held) {
    const unsigned count = sounds["length"].as<unsigned>();
    std::vector<core::SoundInput> inputs;
    held.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
        const val sound = sounds[i];
        const std::string name = sound["name"].as<std::string>();
        const bool decoded = sound["decoded"].as<bool>();
        if (withSamples) {
            held.push_back(BytesOf(sound["samples"]));
            inputs.push_back(core::SoundInMemory(name, held.back(), decoded));
        } else {
            core::SoundInput input;
            input.Name = name;
            const auto length = static_cast<std::uint64_t>(sound["length"].as<double>());
            input.Measure = [decoded,
                             length](const audio::DecodeOptions&) -> base::Result<core::Measured> {
                core::Measured measured;
                measured.Decoded = decoded;
                measured.Length = length;
                return measured;
            };
            inputs.push_back(std::move(input));
        }
    }
    return inputs;
}

// The checks of a run from the lengths alone, for sounds given as {name,
// length, decoded}: each of the medium's gauges for what the admitted sounds
// and the loader take, the memory all the sounds would take in mode 2, and the
// first refusal with the index of the sound it names (-1 for none, or for the
// disk as a whole).
val Capacity(int modeNumber, const std::string& kindName, const val& sounds) {
    const auto mode = core::ModeFromNumber(modeNumber);
    const core::RunSettings settings =
        Settings(mode ? *mode : core::Mode::kOneAtATime, false, kindName);
    std::vector<std::vector<std::uint8_t>> held;
    const std::vector<core::SoundInput> inputs = Inputs(sounds, false, held);
    const core::Admission admission = core::AdmitSounds(settings, inputs);
    std::optional<base::Problem> refused = mode ? admission.Refused : mode.Error();
    const int refusedAt = mode && admission.Refused ? static_cast<int>(admission.RefusedAt) : -1;
    // The gauges show the sounds admitted so far, however the run ends.
    const std::vector<core::FileShape> shapes = core::LayOutRun(admission.Budget).Shapes();
    if (!refused) {
        refused = settings.Target.CheckFit(shapes);
    }
    val gauges = val::array();
    for (const core::Usage& usage : settings.Target.Measure(shapes)) {
        val gauge = val::object();
        gauge.set("id", usage.Id);
        gauge.set("label", usage.Label);
        gauge.set("used", static_cast<double>(usage.Used));
        gauge.set("capacity", static_cast<double>(usage.Capacity));
        gauge.set("unit", usage.Unit);
        gauges.call<void>("push", gauge);
    }
    double memory = 0;
    const unsigned count = sounds["length"].as<unsigned>();
    for (unsigned i = 0; i < count; ++i) {
        memory += sounds[i]["length"].as<double>();
    }
    val memoryGauge = val::object();
    memoryGauge.set("used", memory);
    memoryGauge.set("capacity", static_cast<double>(settings.Kind->MaxSamples));
    val result = val::object();
    result.set("gauges", gauges);
    result.set("memory", memoryGauge);
    result.set("refusal", refused ? core::RefusalText(*refused) : std::string());
    result.set("refusedAt", refusedAt);
    return result;
}

// The disk made from sounds given as {name, samples: Uint8Array, decoded}:
// {image: Uint8Array, screen: [the loader's printed lines], report: -v's
// text} or {refusal: text}.
val MakeDiskImage(int modeNumber, bool keepLevel, const std::string& kindName, const val& sounds) {
    val result = val::object();
    const auto mode = core::ModeFromNumber(modeNumber);
    if (!mode) {
        result.set("refusal", core::RefusalText(mode.Error()));
        return result;
    }
    const core::RunSettings settings = Settings(*mode, keepLevel, kindName);
    std::vector<std::vector<std::uint8_t>> held;
    const std::vector<core::SoundInput> inputs = Inputs(sounds, true, held);
    const auto made = core::MakeImage(settings, inputs);
    if (!made) {
        result.set("refusal", core::RefusalText(made.Error()));
        return result;
    }
    std::vector<std::string> names;
    for (const core::SoundInput& input : inputs) {
        names.push_back(input.Name);
    }
    result.set("image", Uint8ArrayOf(made->Image));
    const auto read = disk::ReadDiskImage(made->Image);
    result.set("screen", LinesArray(read ? LoaderScreen(*read) : std::vector<std::string>()));
    result.set("report", core::DescribeRun(made->Plan, names, settings.Target));
    return result;
}

// An image's contents as the preview shows them: {listing, sounds: [{name,
// wav, seconds}], screen: [the loader's printed lines]}, or {error}.
val OpenDiskImage(const val& bytes) {
    const std::vector<std::uint8_t> image = BytesOf(bytes);
    const auto read = disk::ReadDiskImage(image);
    val result = val::object();
    if (!read) {
        result.set("error", read.Error().Reason);
        return result;
    }
    result.set("listing", core::FormatListing(*read));
    val sounds = val::array();
    for (const core::PreviewOutput& output : core::RenderSoundFiles(*read)) {
        val sound = val::object();
        sound.set("name",
                  output.FileName.substr(0, output.FileName.size() - core::kWavExtension.size()));
        sound.set("wav", Uint8ArrayOf(output.Bytes));
        sound.set("seconds", static_cast<double>(output.SampleCount) / audio::kRenderSampleRate);
        sounds.call<void>("push", sound);
    }
    result.set("sounds", sounds);
    result.set("screen", LinesArray(LoaderScreen(*read)));
    return result;
}

// A WAV file of what the CPC plays for these 8 kHz samples, as the kind
// converts and plays them.
val RenderedWav(const val& samples, bool keepLevel, const std::string& kindName) {
    const loader::SoundKind& kind = loader::KindNamed(kindName);
    const std::vector<std::uint8_t> sound = BytesOf(samples);
    std::vector<std::uint8_t> stored;
    kind.Convert(sound, stored, keepLevel);
    return Uint8ArrayOf(audio::wav::MakeWavFile(kind.Render(stored), audio::kRenderSampleRate));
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

// A decoded sound (a Float32Array, -1 to 1) as the 8-bit samples the core
// takes, scaled as the command line scales it.
val EightBits(const val& sound, bool keepLevel) {
    std::vector<float> values(sound["length"].as<unsigned>());
    val(emscripten::typed_memory_view(values.size(), values.data())).call<void>("set", sound);
    return Uint8ArrayOf(audio::ToEightBits(values, keepLevel));
}

// The samples of a WAV that holds unsigned 8-bit mono 8 kHz samples, which
// the command line takes sample for sample; null for any other file.
val RawSamplesOfWav(const val& file) {
    const std::vector<std::uint8_t> bytes = BytesOf(file);
    const auto samples = audio::wav::EightBitMonoSamples(bytes, kSoundRate);
    return samples ? Uint8ArrayOf(*samples) : val::null();
}

// A WAV file's sample rate, or 0 for any other file.
double WavSampleRate(const val& file) {
    const std::vector<std::uint8_t> bytes = BytesOf(file);
    const auto wav = audio::wav::ReadWavFormat(bytes);
    return wav ? wav->SampleRate : 0;
}

double LengthAtRate(double frames, double rate, double toRate) {
    return static_cast<double>(audio::LengthAtRate(static_cast<std::uint64_t>(frames),
                                                   static_cast<std::uint64_t>(rate),
                                                   static_cast<std::uint64_t>(toRate)));
}

}  // namespace

EMSCRIPTEN_BINDINGS(cpcdigi) {
    emscripten::function(
        "IsDecodedSoundName",
        +[](const std::string& name) { return audio::IsDecodedSoundName(name); });
    emscripten::function("Kinds", &Kinds);
    emscripten::function("Constants", &Constants);
    emscripten::function("SoundDiskBytes", &SoundDiskBytes);
    emscripten::function("Capacity", &Capacity);
    emscripten::function("MakeDisk", &MakeDiskImage);
    emscripten::function("OpenDisk", &OpenDiskImage);
    emscripten::function("RenderedWav", &RenderedWav);
    emscripten::function("SamplesWav", &SamplesWav);
    emscripten::function("ToEightBits", &EightBits);
    emscripten::function("RawSamplesOfWav", &RawSamplesOfWav);
    emscripten::function("LengthAtRate", &LengthAtRate);
    emscripten::function("WavSampleRate", &WavSampleRate);
}

}  // namespace cpcdigi::web
