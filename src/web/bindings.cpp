// The core's API for the browser page, through embind: how a sound file is
// taken, the live checks from lengths, the disk or tape made from the sounds
// (and a tape's sound), an image read back and each sound rendered as the CPC
// plays it. Every text the page shows about sounds and images comes from
// here, worded by the core.

#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "audio/decode.hpp"
#include "audio/render.hpp"
#include "audio/sound_signature.hpp"
#include "audio/trim.hpp"
#include "audio/wav.hpp"
#include "core/disk_preview.hpp"
#include "core/hints.hpp"
#include "core/image_preview.hpp"
#include "core/make_image.hpp"
#include "core/page_model.hpp"
#include "core/refusal.hpp"
#include "core/run_report.hpp"
#include "loader/sound_kind.hpp"
#include "tape/cassette.hpp"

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

inline constexpr std::uint64_t kMillisecondsPerSecond = 1000;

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

// The run's settings from the page's choices: the medium by its name ("disk",
// "tape"), a tape at `baud` (2000 for a speed it has not), `trim` for the
// sounds trimmed (by the page, before they come); the mode is checked by the
// caller.
core::RunSettings Settings(core::Mode mode, bool keepLevel, const std::string& kindName,
                           const std::string& mediumName, int baud, bool trim, bool mono) {
    core::RunSettings settings;
    settings.RunMode = mode;
    settings.Kind = &loader::KindNamed(kindName);
    settings.Target =
        core::MediumNamed(mediumName, tape::SpeedOfBaud(baud).value_or(tape::kDefaultSpeed));
    settings.KeepLevel = keepLevel;
    settings.Trim = trim;
    settings.Stereo = mono ? audio::HifiStereo::kMono : audio::HifiStereo::kCentred;
    settings.MeasureQuality = true;  // the report is -v's
    return settings;
}

// The measured AY levels named `name` ("ayumi", "mame"); ayumi's for any other.
audio::AyTable AyTableNamed(const std::string& name) {
    for (const audio::AyTable table : audio::kAyTables) {
        if (name == audio::AyTableName(table)) {
            return table;
        }
    }
    return audio::AyTable::kAyumi;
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
        val flags = val::array();
        for (const std::string_view flag : kind->Request.Flags) {
            flags.call<void>("push", std::string(flag));
        }
        entry.set("flags", flags);
        entry.set("label", std::string(kind->Request.Label));
        entry.set("pageHint", std::string(kind->Request.PageHint));
        entry.set("takesMono", kind->Request.TakesMono);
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
    constants.set("signatureBytes", static_cast<double>(audio::kSignatureBytes));
    constants.set(
        "trimMargin",
        std::to_string(audio::kTrimMarginSamples * kMillisecondsPerSecond / kSoundRate) + " ms");
    return constants;
}

// How the page takes a sound file, as the command line takes it: by its
// first bytes (audio::kSignatureBytes of them) when they tell a container,
// else by its name. {read: "decode"}, {read: "raw"}, or {read: "refuse",
// reason: the command line's words}.
val HowToRead(const std::string& name, const val& firstBytes) {
    const std::vector<std::uint8_t> bytes = BytesOf(firstBytes);
    const audio::Signature signature = audio::SniffSound(bytes);
    val result = val::object();
    switch (audio::ReadingOf(name, signature)) {
        case audio::SoundReading::kRefused:
            result.set("read", std::string("refuse"));
            result.set("reason", audio::UndecodableReason(signature));
            break;
        case audio::SoundReading::kDecoded:
            result.set("read", std::string("decode"));
            break;
        case audio::SoundReading::kRaw:
            result.set("read", std::string("raw"));
            break;
    }
    return result;
}

// A sound of `length` samples at 8 kHz in the terms of -v: {stored: the
// bytes of its files, as -v and a disk's listing count them (packed, or
// hi-fi samples), files: how many it is split into, disk: the bytes they take
// on a disk with an AMSDOS header each}.
val SoundSizes(double length, const std::string& kindName) {
    const core::SoundSizes given =
        core::SizesOf(static_cast<std::uint64_t>(length), loader::KindNamed(kindName));
    val sizes = val::object();
    sizes.set("stored", static_cast<double>(given.Stored));
    sizes.set("files", static_cast<double>(given.Files));
    sizes.set("disk", static_cast<double>(given.OnDisk));
    return sizes;
}

// What trimming takes off `samples`, a whole sound, as the command line
// trims one as it reads it: {start, end}, in samples.
template <typename Sample>
val TrimOf(std::span<const Sample> samples) {
    const audio::Trimmed trimmed = audio::TrimSilence(samples);
    val result = val::object();
    result.set("start", static_cast<double>(trimmed.Start));
    result.set("end", static_cast<double>(trimmed.End));
    return result;
}

// What trimming takes off a raw sound (unsigned 8-bit samples).
val TrimRaw(const val& samples) {
    const std::vector<std::uint8_t> bytes = BytesOf(samples);
    return TrimOf<std::uint8_t>(bytes);
}

// What trimming takes off a decoded sound's 8 kHz signal (a Float32Array,
// -1 to 1), before it is scaled to 8 bits.
val TrimSignal(const val& signal) {
    std::vector<float> values(signal["length"].as<unsigned>());
    val(emscripten::typed_memory_view(values.size(), values.data())).call<void>("set", signal);
    return TrimOf<float>(values);
}

// A sound's loudness as the page passes it on from ScaledSound to
// RenderSound and MakeDisk: {peakDbfs, raiseDecibels, flat, silent}.
val LoudnessValue(const audio::Loudness& loudness) {
    val result = val::object();
    result.set("peakDbfs", loudness.PeakDbfs);
    result.set("raiseDecibels", loudness.RaiseDecibels);
    result.set("flat", loudness.Flat);
    result.set("silent", loudness.Silent);
    return result;
}

audio::Loudness LoudnessOf(const val& value) {
    audio::Loudness loudness;
    loudness.PeakDbfs = value["peakDbfs"].as<double>();
    loudness.RaiseDecibels = value["raiseDecibels"].as<double>();
    loudness.Flat = value["flat"].as<bool>();
    loudness.Silent = value["silent"].as<bool>();
    return loudness;
}

// What trimming took off, as TrimOf gives it.
audio::Trimmed TrimmedOf(const val& trimmed) {
    return {static_cast<std::uint64_t>(trimmed["start"].as<double>()),
            static_cast<std::uint64_t>(trimmed["end"].as<double>())};
}

// How a sound's level came to its 8-bit samples, as the command line's
// decoder tells it: a decoded sound's scaling as the page gives it (`level`),
// a sound file taken byte for byte (an unsigned 8-bit mono 8 kHz WAV) as it
// is; none for a raw sound.
std::optional<audio::Loudness> ScalingOf(const val& level, bool decoded,
                                         std::span<const std::uint8_t> samples) {
    if (!level.isUndefined() && !level.isNull()) {
        return LoudnessOf(level);
    }
    if (decoded) {
        return audio::UnscaledLoudness(samples);
    }
    return std::nullopt;
}

// Inputs of sounds given as {name, decoded, length: the samples it has, as
// the page measured them (trimmed when `trim`)} and, to make an image,
// {samples: their bytes (trimmed when `trim`), trim: {start, end} (what
// trimming took off), level: a decoded sound's scaling (ScaledSound)}; the
// bytes are held in `held`, which must outlive the inputs. A sound file, or
// any sound trimmed, comes as the command line's decoder and its trimmed
// reads give it: past the limit the core gives, it is only known to be too
// long (a sound too long for any kind comes with no samples).
std::vector<core::SoundInput> Inputs(const val& sounds, bool trim,
                                     std::vector<std::vector<std::uint8_t>>& held) {
    const unsigned count = sounds["length"].as<unsigned>();
    std::vector<core::SoundInput> inputs;
    held.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
        const val sound = sounds[i];
        core::SoundInput input;
        input.Name = sound["name"].as<std::string>();
        const bool decoded = sound["decoded"].as<bool>();
        std::uint64_t length = static_cast<std::uint64_t>(sound["length"].as<double>());
        core::Measured measured;
        measured.Decoded = decoded;
        if (const val given = sound["samples"]; !given.isUndefined() && !given.isNull()) {
            held.push_back(BytesOf(given));
            const std::span<const std::uint8_t> samples = held.back();
            length = samples.size();
            measured.Scaling = ScalingOf(sound["level"], decoded, samples);
            input.Read = [samples]() -> base::Result<std::span<const std::uint8_t>> {
                return samples;
            };
            if (trim) {
                measured.Trim = TrimmedOf(sound["trim"]);
            }
        }
        measured.Length = length;
        const bool limited = decoded || trim;
        input.Measure = [measured = std::move(measured), limited](
                            const audio::DecodeOptions& options) -> base::Result<core::Measured> {
            core::Measured given = measured;
            if (limited && given.Length > options.MaxSamples) {
                given = {};
                given.Decoded = measured.Decoded;
                given.TooLong = true;
            }
            return given;
        };
        inputs.push_back(std::move(input));
    }
    return inputs;
}

// Each of the medium's gauges for the files of `plan`: {id, label, used,
// capacity, unit, shares: what each admitted sound's files take, in the order
// of the sounds}; the kind's player and the loader take the rest of `used`.
// A share is the gauge's growth as the sound's files join the others, so the
// shares and the rest add up to `used` exactly.
val Gauges(const core::RunPlan& plan, const core::Medium& target) {
    val gauges = val::array();
    for (const core::Gauge& given : core::GaugesOf(plan, target)) {
        val shares = val::array();
        for (const std::uint64_t share : given.Shares) {
            shares.call<void>("push", static_cast<double>(share));
        }
        val gauge = val::object();
        gauge.set("id", given.Whole.Id);
        gauge.set("label", given.Whole.Label);
        gauge.set("used", static_cast<double>(given.Whole.Used));
        gauge.set("capacity", static_cast<double>(given.Whole.Capacity));
        gauge.set("unit", given.Whole.Unit);
        gauge.set("shares", shares);
        gauges.call<void>("push", gauge);
    }
    return gauges;
}

// Where the limit falls in a sound refused for its length; -1 for any other refusal.
double LimitAt(const core::Admission& admission) {
    const auto limit = core::LimitInRefusedSound(admission);
    return limit ? static_cast<double>(*limit) : -1;
}

// The checks of a run from the lengths alone, for sounds given as Inputs
// takes them (`trim`: the page trimmed them): each of the medium's gauges
// (Gauges) for what the admitted sounds and the loader take, the memory all
// the sounds would take in mode 2 (with each sound's share), and the first
// refusal (its text, and its hint or "") with the index of the sound it names
// (-1 for none, or for the image as a whole) and, for a refusal of the
// sound's length, where the limit falls in it (limitAt, in samples; -1).
val Capacity(int modeNumber, const std::string& kindName, const std::string& mediumName, int baud,
             bool trim, const val& sounds) {
    const auto mode = core::ModeFromNumber(modeNumber);
    const core::RunSettings settings = Settings(mode ? *mode : core::Mode::kOneAtATime, false,
                                                kindName, mediumName, baud, trim, false);
    std::vector<std::vector<std::uint8_t>> held;
    const std::vector<core::SoundInput> inputs = Inputs(sounds, trim, held);
    const core::Admission admission = core::AdmitSounds(settings, inputs);
    std::optional<base::Problem> refused = mode ? admission.Refused : mode.Error();
    const int refusedAt = mode && admission.Refused ? static_cast<int>(admission.RefusedAt) : -1;
    // The gauges show the sounds admitted so far, however the run ends.
    const core::RunPlan plan = core::LayOutRun(admission.Budget, settings.Target);
    if (!refused) {
        refused = core::CheckPlan(plan, settings.Target);
    }
    double memory = 0;
    val memoryShares = val::array();
    const unsigned count = sounds["length"].as<unsigned>();
    for (unsigned i = 0; i < count; ++i) {
        const double length = sounds[i]["length"].as<double>();
        memory += length;
        memoryShares.call<void>("push", length);
    }
    val memoryGauge = val::object();
    memoryGauge.set("used", memory);
    memoryGauge.set("capacity", static_cast<double>(settings.Kind->MaxSamples));
    memoryGauge.set("shares", memoryShares);
    val result = val::object();
    result.set("gauges", Gauges(plan, settings.Target));
    result.set("memory", memoryGauge);
    result.set("refusal", refused ? core::RefusalText(*refused) : std::string());
    result.set("hint", refused ? core::HintFor(*refused).value_or("") : std::string());
    result.set("refusedAt", refusedAt);
    result.set("limitAt", mode ? LimitAt(admission) : -1.0);
    return result;
}

// A refusal as the page shows it: {refusal: the text, hint: the line of
// advice after it, or ""}.
val RefusalOf(const base::Problem& problem) {
    val result = val::object();
    result.set("refusal", core::RefusalText(problem));
    result.set("hint", core::HintFor(problem).value_or(""));
    return result;
}

// The image of the medium named `mediumName` (a tape at `baud`) made from
// sounds given as Inputs takes them with their samples (Uint8Array),
// trimmed by the page when `trim`: {image: Uint8Array, screen: [the loader's
// printed lines], report: -v's text, warnings: [each sound's, as the command
// line prints them], and for a tape sound: its WAV file} or RefusalOf. A
// hi-fi kind converts with the mono table when `mono`, the centred one else.
val MakeDiskImage(int modeNumber, bool keepLevel, const std::string& kindName,
                  const std::string& mediumName, int baud, bool trim, bool mono,
                  const val& sounds) {
    const auto mode = core::ModeFromNumber(modeNumber);
    if (!mode) {
        return RefusalOf(mode.Error());
    }
    const core::RunSettings settings =
        Settings(*mode, keepLevel, kindName, mediumName, baud, trim, mono);
    std::vector<std::vector<std::uint8_t>> held;
    const std::vector<core::SoundInput> inputs = Inputs(sounds, trim, held);
    const auto made = core::MakeImage(settings, inputs);
    if (!made) {
        return RefusalOf(made.Error());
    }
    std::vector<std::string> names;
    std::vector<std::string> warnings;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        names.push_back(inputs[i].Name);
        for (std::string& warning : core::SoundWarnings(inputs[i].Name, made->Notes[i])) {
            warnings.push_back(std::move(warning));
        }
    }
    val result = val::object();
    result.set("image", Uint8ArrayOf(made->Image));
    const auto read = core::OpenImage(made->Image);
    result.set("screen",
               LinesArray(read ? core::LoaderScreen(*read) : std::vector<std::string>()));
    result.set("report",
               core::DescribeRun(made->Plan, names, settings.Target, made->Image, made->Notes));
    result.set("warnings", LinesArray(warnings));
    if (settings.Target.Sound) {
        const auto sound = settings.Target.Sound(made->Image);
        if (sound) {
            result.set("sound", Uint8ArrayOf(*sound));
        }
    }
    return result;
}

// An image's contents, a disk's or a tape's, as the preview shows them with
// the AY levels named `tableName`: {listing, sounds: [{name, wav, seconds}],
// screen: [the loader's printed lines]}, or {error, type: "CPC DATA disk
// image", "CPC tape image"}.
val OpenDiskImage(const val& bytes, const std::string& tableName) {
    const std::vector<std::uint8_t> image = BytesOf(bytes);
    const auto read = core::OpenImage(image);
    val result = val::object();
    if (!read) {
        result.set("error", read.Error().Reason);
        result.set("type", core::TypeOfImage(image).Description);
        return result;
    }
    result.set("listing", read->Listing);
    val sounds = val::array();
    for (const core::PreviewOutput& output : read->RenderSounds(AyTableNamed(tableName))) {
        val sound = val::object();
        sound.set("name",
                  output.FileName.substr(0, output.FileName.size() - core::kWavExtension.size()));
        sound.set("wav", Uint8ArrayOf(output.Bytes));
        sound.set("seconds", static_cast<double>(output.SampleCount) / audio::kRenderSampleRate);
        sounds.call<void>("push", sound);
    }
    result.set("sounds", sounds);
    result.set("screen", LinesArray(core::LoaderScreen(*read)));
    return result;
}

// What the CPC plays of a sound given as MakeDisk takes one, as the kind
// converts and plays it (a hi-fi kind with the mono table or the centred
// one), heard at the AY levels named `tableName`: {wav: the WAV file, pcm: an
// Int16Array of its samples (a view of the file's own bytes), seconds,
// warnings: the sound's, as the command line prints them once it has made
// the image}.
val RenderSound(const val& given, bool keepLevel, const std::string& kindName, bool trim, bool mono,
                const std::string& tableName) {
    const loader::SoundKind& kind = loader::KindNamed(kindName);
    const std::vector<std::uint8_t> sound = BytesOf(given["samples"]);
    std::vector<std::uint8_t> stored;
    const audio::HifiStereo stereo = mono ? audio::HifiStereo::kMono : audio::HifiStereo::kCentred;
    const audio::Loudness converted =
        kind.Convert(sound, stored, loader::ConvertOptions{keepLevel, stereo});
    core::SoundNote note;
    const auto scaling = ScalingOf(given["level"], given["decoded"].as<bool>(), sound);
    note.Level = scaling ? audio::AfterDecoding(*scaling, converted) : converted;
    if (trim) {
        note.Trim = TrimmedOf(given["trim"]);
    }
    const std::vector<std::uint8_t> player =
        kind.Player != nullptr ? kind.Player->Image(stereo) : std::vector<std::uint8_t>();
    const std::vector<std::int16_t> rendered = kind.Render(stored, player, AyTableNamed(tableName));
    const val wav = Uint8ArrayOf(audio::wav::MakeWavFile(rendered, audio::kRenderSampleRate));
    val result = val::object();
    result.set("warnings", LinesArray(core::SoundWarnings(given["name"].as<std::string>(), note)));
    result.set("wav", wav);
    result.set(
        "pcm",
        val::global("Int16Array").new_(wav["buffer"], audio::wav::kHeaderSize, rendered.size()));
    result.set("seconds", static_cast<double>(rendered.size()) / audio::kRenderSampleRate);
    return result;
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
// takes, scaled as the command line scales it: {samples, level: how the
// scaling raised it (for the quiet warning)}.
val ScaledSound(const val& sound, bool keepLevel) {
    std::vector<float> values(sound["length"].as<unsigned>());
    val(emscripten::typed_memory_view(values.size(), values.data())).call<void>("set", sound);
    val result = val::object();
    result.set("samples", Uint8ArrayOf(audio::ToEightBits(values, keepLevel)));
    result.set("level", LoudnessValue(audio::ScaledLoudness(values, keepLevel)));
    return result;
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
    emscripten::function("HowToRead", &HowToRead);
    emscripten::function("Kinds", &Kinds);
    emscripten::function("Constants", &Constants);
    emscripten::function("SoundSizes", &SoundSizes);
    emscripten::function("Capacity", &Capacity);
    emscripten::function("MakeDisk", &MakeDiskImage);
    emscripten::function("OpenDisk", &OpenDiskImage);
    emscripten::function("RenderSound", &RenderSound);
    emscripten::function("SamplesWav", &SamplesWav);
    emscripten::function("ScaledSound", &ScaledSound);
    emscripten::function("TrimRaw", &TrimRaw);
    emscripten::function("TrimSignal", &TrimSignal);
    emscripten::function("RawSamplesOfWav", &RawSamplesOfWav);
    emscripten::function("LengthAtRate", &LengthAtRate);
    emscripten::function("WavSampleRate", &WavSampleRate);
}

}  // namespace cpcdigi::web
