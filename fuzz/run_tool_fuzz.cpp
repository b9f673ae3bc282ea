// The whole run in process, on made-up command lines over made-up files in a
// private directory. Every run must end in one of four ways:
// - the help (--help) or the version: on stdout, exit 0, every file as it was;
// - a refusal, exit 2, every file as it was: lines on stdout, then at most a
//   hint on stderr; or a mistake in the options, named on stderr with the usage;
// - a failure: one `cpcdigi: cannot ...` line on stderr, exit 1, every file as it was;
// - an image: exit 0, nothing printed on stdout (without -v) and nothing on
//   stderr but warnings of very quiet or silent sounds, a whole, consistent image holding
//   every sound converted as the reference converts it (4-bit sounds, taken
//   whole and raw), and the loader last; every other file as it was, and no
//   temporary file left.

#include <fcntl.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/run.hpp"
#include "audio/sound_signature.hpp"
#include "base/identity.hpp"
#include "fuzz_check.hpp"
#include "support/image_check.hpp"
#include "support/tool_messages.hpp"
#include "support/tree_snapshot.hpp"

namespace {

namespace stdfs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using cpcdigi::fuzz::Require;
using cpcdigi::test::SnapshotTree;
using cpcdigi::test::TreeSnapshot;

constexpr std::size_t kMaxWords = 80;          // past the 64 directory entries
constexpr std::size_t kMaxSeedBytes = 16;      // pattern that a sound's bytes are made from
constexpr std::size_t kLargestSound = 104860;  // a little past the mode-1 limit
constexpr std::size_t kMaxNameLength = 12;

// The sound files that may exist; which do, and their lengths, come from the input.
const std::vector<std::string> kSoundFiles = {"a.raw", "b.raw", "c.raw", "d.raw"};

// Names the sounds and the image are picked from. The image is only ever
// written inside the private directory: "zero", "null" and "full" are device
// nodes of its own, as /dev has them, when the fuzzer runs as root on a file
// system that holds devices, and name nothing otherwise. "-" is no word: it
// stands for the fuzzer's own standard input and output; nor is a FIFO, which
// a run reads to its end once a writer comes (tests/app/streams_test.cpp).
const std::vector<std::string> kDeviceNames = {"zero", "null", "full"};
const std::vector<std::string> kSoundWords = {
    "a.raw", "b.raw",    "c.raw", "d.raw", "./a.raw", "dir/../b.raw", "link.raw",
    "dir",   "none.raw", "zero",  "null",  "",        "old.dsk",      "--force"};
const std::vector<std::string> kImageWords = {
    "out.dsk", "old.dsk", "ro.dsk", "dangling.dsk", "a.raw",      "./a.raw",    "link.raw",
    "dir",     "",        "null",   "full",         "none/x.dsk", "dir/in.dsk", "notes.txt"};

// Makes the device nodes null (1, 3), zero (1, 5) and full (1, 7) in the
// working directory; false, with none left, where root is not running or the
// file system holds no devices.
bool MakeDevices() {
    const std::pair<const char*, dev_t> nodes[] = {
        {"null", makedev(1, 3)}, {"zero", makedev(1, 5)}, {"full", makedev(1, 7)}};
    bool made = true;
    for (const auto& [name, numbers] : nodes) {
        const int opened =
            mknod(name, S_IFCHR | 0666, numbers) == 0 ? open(name, O_RDONLY | O_CLOEXEC) : -1;
        made = made && opened >= 0;
        if (opened >= 0) {
            close(opened);
        }
    }
    if (!made) {
        for (const auto& [name, numbers] : nodes) {
            unlink(name);
        }
    }
    return made;
}

// In one read, as the tool reads: a file of unknown length reads as empty.
std::string ReadAll(const stdfs::path& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::string bytes(static_cast<std::size_t>(std::max<std::streamoff>(in.tellg(), 0)), '\0');
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

// A private directory that the run works in, removed with everything in it.
struct Sandbox {
    Sandbox() : home(stdfs::current_path()) {
        std::string pattern = (stdfs::temp_directory_path() / "cpcdigi-fuzz-XXXXXX").string();
        Require(mkdtemp(pattern.data()) != nullptr, "mkdtemp");
        path = pattern;
        stdfs::current_path(path);
    }
    ~Sandbox() {
        stdfs::current_path(home);
        std::error_code error;
        stdfs::remove_all(path, error);
    }
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;
    stdfs::path home;
    stdfs::path path;
};

void WriteFile(const std::string& name, const std::string& bytes, mode_t mode) {
    std::ofstream(name, std::ios::binary) << bytes;
    Require(chmod(name.c_str(), mode) == 0, "chmod");
}

std::string MakeSound(FuzzedDataProvider& input) {
    std::size_t length = 0;
    switch (input.ConsumeIntegralInRange(0, 3)) {
        case 0:
            length = input.ConsumeIntegralInRange<std::size_t>(0, 64);
            break;
        case 1:
            length = input.ConsumeIntegralInRange<std::size_t>(0, 20000);
            break;
        case 2:
            length = input.ConsumeIntegralInRange<std::size_t>(104850, kLargestSound);
            break;
        default:
            length = input.ConsumeIntegralInRange<std::size_t>(0, kLargestSound);
            break;
    }
    std::string seed = input.ConsumeRandomLengthString(kMaxSeedBytes);
    if (seed.empty()) {
        seed = "\x80";
    }
    const auto step = input.ConsumeIntegral<std::uint8_t>();
    std::string bytes(length, '\0');
    for (std::size_t i = 0; i < length; ++i) {
        bytes[i] = static_cast<char>(seed[i % seed.size()] + step * (i / seed.size()));
    }
    return bytes;
}

// A made-up word of the command line: argv ends each word at its first NUL.
std::string MadeUpWord(FuzzedDataProvider& input) {
    std::string word = input.ConsumeRandomLengthString(kMaxNameLength);
    word.resize(std::min(word.size(), word.find('\0')));
    return word;
}

std::string PickWord(FuzzedDataProvider& input, const std::vector<std::string>& words) {
    return words[input.ConsumeIntegralInRange<std::size_t>(0, words.size() - 1)];
}

// A made-up image name, kept to a few harmless characters and without a
// slash so that it stays in the private directory.
std::string MadeUpImageName(FuzzedDataProvider& input) {
    std::string name;
    for (const char c : input.ConsumeRandomLengthString(kMaxNameLength)) {
        name += "abc.-_"[static_cast<unsigned char>(c) % 6];
    }
    return name == "-" ? "_" : name;
}

// The file a write to `name` reaches, through links, relative to the sandbox.
std::string WriteTarget(const std::string& name) {
    std::error_code error;
    stdfs::path path = name;
    while (stdfs::is_symlink(path, error)) {
        path = path.parent_path() / stdfs::read_symlink(path, error);
    }
    return path.lexically_normal().string();
}

// The command line as the tool reads it: its options may stand anywhere
// before "--"; everything else is an argument.
struct Reading {
    std::vector<std::string> Positional;
    bool Help = false;
    bool Version = false;
    bool Verbose = false;
    bool KeepLevel = false;
    bool Force = false;        // another tool's image may be replaced
    bool OtherOption = false;  // one that changes what the image holds: --hifi, --trim, a tape's
};

Reading ReadArguments(const std::vector<std::string>& args) {
    Reading reading;
    bool ended = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (ended) {
            reading.Positional.push_back(arg);
        } else if (arg == "--") {
            ended = true;
        } else if (arg == "--help") {
            reading.Help = true;
        } else if (arg == "--version") {
            reading.Version = true;
        } else if (arg == "-v" || arg == "--verbose") {
            reading.Verbose = true;
        } else if (arg == "--keep-level") {
            reading.KeepLevel = true;
        } else if (arg == "--force") {
            reading.Force = true;
        } else if (arg == "--hifi" || arg == "--128k" || arg == "--trim") {
            reading.OtherOption = true;
        } else if (arg == "--baud" || arg == "--tape-wav") {
            reading.OtherOption = true;
            ++i;  // its value
        } else if (arg.rfind("--baud=", 0) == 0 || arg.rfind("--tape-wav=", 0) == 0) {
            reading.OtherOption = true;
        } else {
            reading.Positional.push_back(arg);
        }
    }
    return reading;
}

// A sound the tool does not take as raw samples: a sound file, by its first
// bytes or its name.
bool IsSoundFile(const std::string& name, const std::optional<std::string>& content) {
    const std::string start = content ? content->substr(0, cpcdigi::audio::kSignatureBytes) : "";
    const auto signature = cpcdigi::audio::SniffSound(
        {reinterpret_cast<const std::uint8_t*>(start.data()), start.size()});
    return cpcdigi::audio::ReadingOf(name, signature) != cpcdigi::audio::SoundReading::kRaw;
}

// Every line of `text` begins with `start`.
bool EveryLineBegins(const std::string& text, const std::string& start) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind(start, 0) != 0) {
            return false;
        }
    }
    return text.empty() || text.back() == '\n';
}

// Every line of `text` ends with `end`.
bool EveryLineEnds(const std::string& text, const std::string& end) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.ends_with(end)) {
            return false;
        }
    }
    return text.empty() || text.back() == '\n';
}

void CheckImage(const std::string& written, const std::vector<std::optional<std::string>>& contents,
                int mode, bool keepLevel, bool decoded) {
    const Bytes image(written.begin(), written.end());
    if (decoded) {
        // A decoded sound has no raw reference: the image is checked as an image.
        Require(cpcdigi::test::CheckImage(image).fault.empty(),
                "a decoded run writes a sound image");
        return;
    }
    std::vector<Bytes> sounds;
    for (const auto& content : contents) {
        Require(content.has_value(), "a placed sound was a readable file");
        sounds.emplace_back(content->begin(), content->end());
    }
    const std::string fault = cpcdigi::test::SoundImageFault(image, sounds, mode, keepLevel);
    if (!fault.empty()) {
        std::fprintf(stderr, "%s\n", fault.c_str());
    }
    Require(fault.empty(), "the image holds every sound, converted, and the loader");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    Sandbox sandbox;

    for (const auto& name : kSoundFiles) {
        if (input.ConsumeBool()) {
            WriteFile(name, MakeSound(input), 0644);
        }
    }
    // An image this tool made, which a run may replace, and one another tool
    // made, which only --force replaces.
    WriteFile("old.dsk", "EXTENDED CPC DSK File\r\nDisk-Info\r\nJix Tamberlo  , an older image",
              0644);
    WriteFile("ro.dsk", "MV - CPC, a read-only image of another tool", 0444);
    WriteFile("notes.txt", "not an image", 0644);
    stdfs::create_directory("dir");
    stdfs::create_symlink("a.raw", "link.raw");
    stdfs::create_symlink("made.dsk", "dangling.dsk");
    const bool devices = MakeDevices();

    std::vector<std::string> args;
    args.push_back(MadeUpWord(input));
    switch (input.ConsumeIntegralInRange(0, 3)) {
        case 0:
            args.push_back("1");
            break;
        case 1:
            args.push_back("2");
            break;
        default:
            args.push_back(MadeUpWord(input));
            break;
    }
    args.push_back(input.ConsumeBool() ? PickWord(input, kImageWords) : MadeUpImageName(input));
    const std::size_t soundCount = input.ConsumeIntegralInRange<std::size_t>(0, kMaxWords);
    for (std::size_t i = 0; i < soundCount; ++i) {
        switch (input.ConsumeIntegralInRange(0, 3)) {
            case 0:
                args.push_back(PickWord(input, kSoundWords));
                break;
            case 1: {
                const std::string word = MadeUpWord(input);
                args.push_back(word == "-" ? "_" : word);
                break;
            }
            default:
                args.push_back(PickWord(input, kSoundFiles));
                break;
        }
    }
    const Reading reading = ReadArguments(args);
    const auto& positional = reading.Positional;
    const std::size_t firstSound = std::min<std::size_t>(2, positional.size());
    const std::vector<std::string> sounds(
        positional.begin() + static_cast<std::ptrdiff_t>(firstSound), positional.end());
    // Only modes 1 and 2 write; strtoll reads them as the tool does.
    const int mode =
        positional.empty() ? 0 : static_cast<int>(std::strtoll(positional[0].c_str(), nullptr, 10));
    std::vector<std::optional<std::string>> contents;
    for (const auto& sound : sounds) {
        std::error_code error;
        contents.push_back(stdfs::is_regular_file(sound, error)
                               ? std::optional<std::string>(ReadAll(sound))
                               : std::nullopt);
    }
    bool decoded = reading.OtherOption;  // checked as an image, with no raw reference
    for (std::size_t i = 0; i < sounds.size(); ++i) {
        decoded = decoded || IsSoundFile(sounds[i], contents[i]);
    }
    const std::string imageName = positional.size() > 1 ? positional[1] : std::string();
    const bool toDevice = devices && std::find(kDeviceNames.begin(), kDeviceNames.end(),
                                               imageName) != kDeviceNames.end();
    const std::string target = WriteTarget(imageName);
    TreeSnapshot before = SnapshotTree(sandbox.path);

    std::ostringstream out;
    std::ostringstream err;
    const int status = cpcdigi::app::RunTool(args, out, err);
    TreeSnapshot after = SnapshotTree(sandbox.path);

    if (status == cpcdigi::test::kExitSuccess && (reading.Help || reading.Version)) {
        Require(reading.Help ? out.str().rfind("*****", 0) == 0
                             : out.str() == "cpcdigi " + std::string(cpcdigi::base::kVersion) + "\n",
                "the help is the banner, the version one line");
        Require(err.str().empty(), "the help and the version print nothing on stderr");
        Require(after == before, "the help changes no file");
        return 0;
    }
    if (status == cpcdigi::test::kExitSuccess) {
        Require(EveryLineBegins(err.str(), "warning: '"),
                "a run that writes prints nothing on stderr but warnings");
        Require(!reading.KeepLevel || EveryLineEnds(err.str(), "' is silent"),
                "a kept level is never warned of, only silence");
        Require(reading.Verbose != out.str().empty(), "a run that writes prints only with -v");
        if (!toDevice) {
            const auto image = after.find(target);
            Require(image != after.end() && image->second.type == 'f', "the image exists");
            const auto old = before.find(target);
            Require(old == before.end() || old->second.mode == image->second.mode,
                    "a replaced image keeps its mode");
            CheckImage(image->second.content, contents, mode, reading.KeepLevel, decoded);
            after.erase(target);
            before.erase(target);
        }
        Require(after == before, "nothing but the image changes, no temporary file is left");
        return 0;
    }
    Require(after == before, "a refused or failed run changes no file");
    if (status == cpcdigi::test::kExitRefused) {
        const std::string othersImage =
            "cpcdigi: '" + imageName + "' is an image made by another tool";
        const std::string said = err.str();
        if (out.str().empty() && said.rfind(othersImage, 0) == 0) {
            Require(!reading.Force && WriteTarget(imageName) == "ro.dsk",
                    "only another tool's image is refused as one, and not with --force");
            Require(std::count(said.begin(), said.end(), '\n') == 1 &&
                        said.ends_with(": it is left as it is; --force replaces it\n"),
                    "another tool's image is refused in one line on stderr");
        } else if (out.str().empty()) {
            Require(err.str().rfind("cpcdigi: ", 0) == 0 &&
                        err.str().find("\nUsage: ") != std::string::npos,
                    "a mistake in the options is named on stderr, with the usage");
        } else {
            Require(out.str().back() == '\n', "a refusal is lines on stdout");
            const std::string hint = err.str();
            Require(hint.empty() || (hint.rfind("hint: ", 0) == 0 && hint.back() == '\n' &&
                                     std::count(hint.begin(), hint.end(), '\n') == 1),
                    "after a refusal, at most one hint on stderr");
        }
    } else {
        Require(status == cpcdigi::test::kExitFailure, "a run neither refused nor written fails");
        const std::string line = err.str();
        Require(out.str().empty(), "a failure prints nothing on stdout");
        Require((line.rfind("cpcdigi: cannot read '", 0) == 0 ||
                 line.rfind("cpcdigi: cannot write '", 0) == 0) &&
                    line.back() == '\n' && std::count(line.begin(), line.end(), '\n') == 1,
                "a failure is one cpcdigi: line on stderr");
    }
    return 0;
}
