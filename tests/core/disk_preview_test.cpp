// The preview's model over image bytes: the reader's checks of a damaged
// image, field by field, and the listing and WAV names of one that still reads.

#include "core/disk_preview.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "audio/hifi.hpp"
#include "audio/render.hpp"
#include "audio/wav.hpp"
#include "core/image_preview.hpp"
#include "core/make_image.hpp"
#include "core/medium.hpp"
#include "disk/dsk_reader.hpp"
#include "loader/hifi_player.hpp"
#include "loader/long_hifi_player.hpp"
#include "support/base_image.hpp"
#include "support/run_tool.hpp"

namespace cpcdigi::core {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The same disk in a standard DSK container.
void MakeStandard(Bytes& image) {
    // A standard DSK header: the signature over the first bytes, then one track size for every
    // track, stored low byte first at 50 and 51. Here it is 0x1300, which is 4,864 bytes, the size
    // of each track block in the base image. Bytes 52 to 255 are zeroed so that no Extended
    // track-size table is left behind.
    const std::string signature = "MV - CPCEMU Disk-File\r\nDisk-Info\r\n";
    std::copy(signature.begin(), signature.end(), image.begin());
    image[50] = 0x00, image[51] = 0x13;
    std::fill(image.begin() + 52, image.begin() + 256, 0);
}

// One damage, applied to a fresh copy of the base image, with the exact one-line reason the reader
// must give. An empty reason means the image must still read.
struct Damage {
    const char* what;
    std::function<void(Bytes&)> apply;
    std::string reason;  // empty: the image still reads
};

// at() throws std::out_of_range when a damage aims past the end of a shortened image, rather than
// writing out of bounds.
void Set(Bytes& image, std::size_t at, std::uint8_t value) {
    image.at(at) = value;
}

// Track 0's block follows the 256-byte Disk-Info block and takes 4,864 bytes, so track 1's block
// starts at 5,120.
constexpr std::size_t kTrack1 = 256 + 4864;           // its Track-Info block
// Each sector list entry is 8 bytes: track, side, ID, size code, two status bytes, then the stored
// length low byte first. So +7 is the first sector's length high byte, and +15 is the second
// sector's.
constexpr std::size_t kTrack1Sector0 = kTrack1 + 24;  // first sector list entry: &C1
// Directory entries are 32 bytes apart. Within an entry, byte 12 is the extent number, 15 the
// record count and 16 the first block.
constexpr std::size_t kEntry1 = 512;                  // directory entry 1: SOUND.SND
constexpr std::size_t kEntry2 = 544;                  // directory entry 2: LOADER.BAS

// Each case changes one field of an image that otherwise reads, and checks the reader's reason
// word for word. A harmless change must still give the base listing and one WAV.
TEST(ReadDiskImage, EachFaultIsRefusedInOneLine) {
    // The Disk-Info block's 256 bytes plus 40 track blocks of 4,864 make 194,816. Table entries
    // count 256-byte units: raising track 5's entry at 57 from 0x13 to 0x14 makes 195,072, and the
    // table's 204 entries, bytes 52 to 255, bound the track count.
    const std::string tableSum = "the track-size table adds up to 194816 bytes, but the file has ";
    const std::vector<Damage> damages = {
        // The file as a whole.
        {"empty", [](Bytes& i) { i.clear(); },
         "the file is shorter than a Disk-Info block (0 bytes)"},
        {"cut in the Disk-Info block", [](Bytes& i) { i.resize(255); },
         "the file is shorter than a Disk-Info block (255 bytes)"},
        {"one byte short", [](Bytes& i) { i.pop_back(); }, tableSum + "194815"},
        {"one byte over", [](Bytes& i) { i.push_back(0); }, tableSum + "194817"},
        {"cut after track 20", [](Bytes& i) { i.resize(256 + 21 * 4864); }, tableSum + "102400"},
        // Disk-Info block.
        {"signature", [](Bytes& i) { Set(i, 0, 'e'); },
         "bad signature: neither an Extended nor a standard DSK file"},
        {"signature's last byte", [](Bytes& i) { Set(i, 33, ' '); },
         "bad signature: neither an Extended nor a standard DSK file"},
        {"creator", [](Bytes& i) { std::fill_n(i.begin() + 34, 14, 'X'); }, ""},
        {"no tracks", [](Bytes& i) { Set(i, 48, 0); },
         "the Disk-Info block gives 0 tracks; a DATA disk has 40"},
        {"39 tracks", [](Bytes& i) { Set(i, 48, 39); },
         "the Disk-Info block gives 39 tracks; a DATA disk has 40"},
        {"41 tracks, the last unformatted", [](Bytes& i) { Set(i, 48, 41); }, ""},
        {"205 tracks", [](Bytes& i) { Set(i, 48, 205); },
         "the track-size table has room for 204 track blocks, not 205"},
        {"no sides", [](Bytes& i) { Set(i, 49, 0); }, "the Disk-Info block gives 0 sides"},
        {"three sides", [](Bytes& i) { Set(i, 49, 3); }, "the Disk-Info block gives 3 sides"},
        {"two sides", [](Bytes& i) { Set(i, 49, 2); },
         "track 0 side 1: its Track-Info block is for track 1"},
        {"track size, unused in Extended", [](Bytes& i) { Set(i, 50, 0x34), Set(i, 51, 0x12); },
         ""},
        {"a track size too large", [](Bytes& i) { Set(i, 57, 0x14); },
         "the track-size table adds up to 195072 bytes, but the file has 194816"},
        {"two track sizes traded", [](Bytes& i) { Set(i, 57, 0x12), Set(i, 58, 0x14); },
         "track 5: its Track-Info block and sectors take 4864 bytes, but the track-size table "
         "gives 4608"},
        {"an unused track unformatted",
         [](Bytes& i) { Set(i, 52 + 39, 0), i.resize(i.size() - 4864); }, ""},
        {"a used track unformatted",
         [](Bytes& i) {
             // Zeroing track 1's table entry marks it unformatted. Its block is also cut out, so
             // the file size still matches the table and the reader gets as far as the check that
             // SOUND.SND needs that track.
             Set(i, 53, 0);
             i.erase(i.begin() + kTrack1, i.begin() + kTrack1 + 4864);
         },
         "track 1 is unformatted, but SOUND.SND needs it"},
        // Track-Info block of track 1.
        {"Track-Info signature", [](Bytes& i) { Set(i, kTrack1, 't'); },
         "track 1: no Track-Info block"},
        {"Track-Info signature's end", [](Bytes& i) { Set(i, kTrack1 + 11, 0); },
         "track 1: no Track-Info block"},
        {"track number", [](Bytes& i) { Set(i, kTrack1 + 16, 2); },
         "track 1: its Track-Info block is for track 2"},
        {"side", [](Bytes& i) { Set(i, kTrack1 + 17, 1); },
         "track 1: its Track-Info block is for side 1"},
        {"data rate and recording mode",
         [](Bytes& i) { Set(i, kTrack1 + 18, 1), Set(i, kTrack1 + 19, 2); }, ""},
        {"track's sector size, unused in Extended", [](Bytes& i) { Set(i, kTrack1 + 20, 3); }, ""},
        {"8 sectors", [](Bytes& i) { Set(i, kTrack1 + 21, 8); },
         "track 1: its Track-Info block and sectors take 4352 bytes, but the track-size table "
         "gives 4864"},
        {"a tenth sector, empty", [](Bytes& i) { Set(i, kTrack1 + 21, 10); }, ""},
        {"30 sectors", [](Bytes& i) { Set(i, kTrack1 + 21, 30); },
         "track 1: 30 sectors do not fit in the Track-Info block's list"},
        {"gap", [](Bytes& i) { Set(i, kTrack1 + 22, 0x2A); }, ""},
        {"filler", [](Bytes& i) { Set(i, kTrack1 + 23, 0); }, ""},
        {"sector's track", [](Bytes& i) { Set(i, kTrack1Sector0, 5); },
         "sector &C1 of track 1 is marked track 5 side 0"},
        {"sector's side", [](Bytes& i) { Set(i, kTrack1Sector0 + 1, 1); },
         "sector &C1 of track 1 is marked track 1 side 1"},
        {"sector's ID", [](Bytes& i) { Set(i, kTrack1Sector0 + 2, 0xC0); },
         "track 1 has no sector &C1, which SOUND.SND needs"},
        {"sector's size code", [](Bytes& i) { Set(i, kTrack1Sector0 + 3, 3); },
         "sector &C1 of track 1 has size code 3, not 2"},
        {"sector's error flags",
         [](Bytes& i) { Set(i, kTrack1Sector0 + 4, 0x20), Set(i, kTrack1Sector0 + 5, 0x20); }, ""},
        {"sector's stored length", [](Bytes& i) { Set(i, kTrack1Sector0 + 7, 1); },
         "track 1: its Track-Info block and sectors take 4608 bytes, but the track-size table "
         "gives 4864"},
        {"two stored lengths traded",
         [](Bytes& i) { Set(i, kTrack1Sector0 + 7, 1), Set(i, kTrack1Sector0 + 15, 3); },
         "sector &C1 of track 1 holds 256 bytes, not 512"},
        // Directory.
        {"a block past the disk", [](Bytes& i) { Set(i, kEntry1 + 16, 180); },
         "directory entry 1 (SOUND.SND) points to block 180, past the end of the disk (block 179)"},
        {"a block in the directory", [](Bytes& i) { Set(i, kEntry1 + 16, 1); },
         "directory entry 1 (SOUND.SND) points to block 1, inside the directory"},
        {"too many records", [](Bytes& i) { Set(i, kEntry1 + 15, 129); },
         "directory entry 1 (SOUND.SND) counts 129 records, more than 128"},
        {"a block used twice", [](Bytes& i) { Set(i, kEntry2 + 16, 2); },
         "block 2 is used by both directory entry 1 (SOUND.SND) and directory entry 2 "
         "(LOADER.BAS)"},
        {"first extent missing", [](Bytes& i) { Set(i, kEntry1 + 12, 1); },
         "SOUND.SND has no extent 0"},
        // The standard container.
        {"standard", MakeStandard, ""},
        {"standard, track size 4608", [](Bytes& i) { MakeStandard(i), Set(i, 51, 0x12); },
         "40 tracks of 4608 bytes make 184576 bytes, but the file has 194816"},
        {"standard, track size 128",
         [](Bytes& i) { MakeStandard(i), Set(i, 50, 128), Set(i, 51, 0); },
         "the track size of 128 bytes cannot hold a Track-Info block"},
        {"standard, 10 sectors", [](Bytes& i) { MakeStandard(i), Set(i, kTrack1 + 21, 10); },
         "track 1: its Track-Info block and sectors take 5376 bytes, more than the track size of "
         "4864"},
        {"standard, sector size code 3", [](Bytes& i) { MakeStandard(i), Set(i, kTrack1 + 20, 3); },
         "track 1: its Track-Info block and sectors take 9472 bytes, more than the track size of "
         "4864"},
        {"standard, sector size code 9", [](Bytes& i) { MakeStandard(i), Set(i, kTrack1 + 20, 9); },
         "track 1: sector size code 9 is out of range"},
    };
    // Every case starts from its own copy, so damages never add up.
    const Bytes base = test::BaseImage();
    for (const auto& damage : damages) {
        SCOPED_TRACE(damage.what);
        Bytes image = base;
        damage.apply(image);
        const auto read = disk::ReadDiskImage(image);
        // An empty string stands for success, so a single comparison checks both refusals and
        // images that must read.
        const std::string error = read ? std::string() : read.Error().Reason;
        EXPECT_EQ(error, damage.reason);
        // A reason must fit on one line, whatever field failed.
        EXPECT_EQ(error.find('\n'), std::string::npos);
        if (damage.reason.empty()) {
            ASSERT_TRUE(read);
            // Harmless damage must leave the listing, the single rendered sound and its WAV name
            // exactly as in the base image.
            EXPECT_EQ(FormatListing(*read), test::kBaseListing);
            const auto outputs = RenderSoundFiles(*read);
            ASSERT_EQ(outputs.size(), 1u);
            EXPECT_EQ(outputs[0].FileName, "SOUND.SND.wav");
        }
    }
}

// The golden hi-fi image: its sounds are marked and rendered as the hi-fi
// player plays them (1,000 samples of 125 us are 0.125 s, 5,513 samples at
// 44.1 kHz), the player's file is listed but is no sound.
TEST(Preview, ListsAndRendersHifiSounds) {
    const Bytes image =
        test::ReadBytes(std::filesystem::path(CPCDIGI_FIXTURES) / "golden" / "hifi.dsk");
    const auto read = disk::ReadDiskImage(image);
    ASSERT_TRUE(read);
    // Each line gives the name padded to 8.3, the size, the load address and the kind's mark. The
    // player and loader carry no mark, and the totals follow a blank line.
    EXPECT_EQ(FormatListing(*read),
              "SOUND-01.HFI    1000 bytes  load &4300  hi-fi\n"
              "SOUND-02.HFI    1537 bytes  load &46E8  hi-fi\n"
              "SOUND-03.HFI    2600 bytes  load &4CE9  hi-fi\n"
              "HIFI    .BIN    1024 bytes  load &3F00\n"
              "LOADER  .BAS     896 bytes\n"
              "\n"
              "5 files, 10K used, 168K free of 178K\n");
    const auto outputs = RenderSoundFiles(*read);
    ASSERT_EQ(outputs.size(), 3u);
    // Each count is the sound's duration at 44.1 kHz, rounded up: 1,537 samples give 8,472.7, so
    // 8,473; 2,600 samples give 14,332.5, so 14,333.
    const std::vector<std::size_t> counts = {5513, 8473, 14333};
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        // Outputs are matched to Files by index, which holds here because the three sounds are the
        // first three files listed.
        const auto data = disk::FileData(read->Files[i]);
        EXPECT_EQ(outputs[i].FileName, "SOUND-0" + std::to_string(i + 1) + ".HFI.wav");
        EXPECT_EQ(outputs[i].SampleCount, counts[i]);
        // The expected WAV comes from the file's stored bytes through the centred table at the
        // hi-fi player's pace, with Ayumi levels.
        EXPECT_EQ(outputs[i].Bytes,
                  audio::wav::MakeWavFile(
                      audio::RenderHifiSound(data, audio::kHifiCentredTriples,
                                             loader::kHifiPlayerPace, audio::AyTable::kAyumi),
                      audio::kRenderSampleRate));
    }
}

// The golden long hi-fi image: every part listed with the kind's mark, each
// sound rendered once, its parts joined: what the hi-fi player makes of the
// sound converted whole (in mode 2 each sound has its own levels). With their
// headers the parts take 17, 4, 13, 3 and 2 blocks, the player 1 and the
// loader's 9 records 2: 42K.
TEST(Preview, JoinsALongHifiSoundsParts) {
    const std::filesystem::path golden = std::filesystem::path(CPCDIGI_FIXTURES) / "golden";
    const auto read = disk::ReadDiskImage(test::ReadBytes(golden / "hifi128k.dsk"));
    ASSERT_TRUE(read);
    // SOUND-01 and SOUND-02 each have two parts and SOUND-03 has one, yet the rendering loop
    // expects one output per base name, named with .HFL.
    EXPECT_EQ(FormatListing(*read),
              "SOUND-01.HF4   16384 bytes  load &4000  long hi-fi\n"
              "SOUND-01.HF5    3616 bytes  load &4000  long hi-fi\n"
              "SOUND-02.HF5   12768 bytes  load &4E20  long hi-fi\n"
              "SOUND-02.HF6    2232 bytes  load &4000  long hi-fi\n"
              "SOUND-03.HF6    1000 bytes  load &48B8  long hi-fi\n"
              "HIFI128 .BIN    1280 bytes  load &3B00\n"
              "LOADER  .BAS    1280 bytes\n"
              "\n"
              "7 files, 43K used, 135K free of 178K\n");
    const auto outputs = RenderSoundFiles(*read);
    const std::vector<std::string> names = {"SOUND-01.HFL.wav", "SOUND-02.HFL.wav",
                                            "SOUND-03.HFL.wav"};
    const std::vector<std::string> inputs = {"bank.raw", "span.raw", "low.raw"};
    ASSERT_EQ(outputs.size(), names.size());
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        const Bytes input = test::ReadBytes(golden / inputs[i]);
        // The stored buffer is sized to the raw input so that the whole sound is converted in one
        // piece.
        Bytes stored(input.size());
        // Converting the whole raw source at the long player's pace gives the bytes that the
        // disk's parts, joined, must render to.
        audio::ConvertHifiSound(input, stored, false, audio::kHifiCentredTriples,
                                loader::kLongHifiPlayerPace);
        EXPECT_EQ(outputs[i].FileName, names[i]);
        // The sound's name is streamed with a failure, so a mismatch shows which of the three
        // differs.
        EXPECT_EQ(outputs[i].Bytes,
                  audio::wav::MakeWavFile(
                      audio::RenderHifiSound(stored, audio::kHifiCentredTriples,
                                             loader::kLongHifiPlayerPace, audio::AyTable::kAyumi),
                      audio::kRenderSampleRate))
            << names[i];
    }
}

// Parts join in the order of the kind's regions, whatever their order on the
// disk, and only with the parts of their own base name.
TEST(Preview, JoinsPartsInRegionOrder) {
    // Each part is filled with its own byte, so a wrong order or a part joined to the wrong name
    // changes the rendered bytes.
    const Bytes first(300, 0x11);
    const Bytes second(200, 0x22);
    const Bytes other(100, 0x33);
    MediumWriter writer = DiskMedium().Start({});
    // The files go on the disk out of region order: the HF5 part before its HF4 part, with another
    // base name's part between them.
    const std::vector<base::CpcFile> files = {
        {"SOUND-01HF5", base::BinaryLoad{0x4000, 0x4000}, second},
        {"SOUND-02HF4", base::BinaryLoad{0x4000, 0x4000}, other},
        {"SOUND-01HF4", base::BinaryLoad{0x4000, 0x4000}, first},
    };
    for (const base::CpcFile& file : files) {
        ASSERT_TRUE(writer.Add(file));
    }
    const auto read = disk::ReadDiskImage(writer.Finish());
    ASSERT_TRUE(read);
    const auto outputs = RenderSoundFiles(*read);
    ASSERT_EQ(outputs.size(), 2u);
    // The expected join is the HF4 part then the HF5 part, 500 bytes, while SOUND-02 renders from
    // its 100 bytes alone.
    Bytes joined = first;
    joined.insert(joined.end(), second.begin(), second.end());
    // With no player on the disk, the centred table.
    const auto wav = [](const Bytes& stored) {
        return audio::wav::MakeWavFile(
            audio::RenderHifiSound(stored, audio::kHifiCentredTriples, loader::kLongHifiPlayerPace,
                                   audio::AyTable::kAyumi),
            audio::kRenderSampleRate);
    };
    EXPECT_EQ(outputs[0].FileName, "SOUND-01.HFL.wav");
    EXPECT_EQ(outputs[0].Bytes, wav(joined));
    EXPECT_EQ(outputs[1].FileName, "SOUND-02.HFL.wav");
    EXPECT_EQ(outputs[1].Bytes, wav(other));
}

// A hi-fi sound plays through the tables of the player beside it: a run with
// the mono table renders with that table, at the levels asked for, on a disk
// and on a tape alike.
TEST(Preview, RendersThroughThePlayersTablesAtTheChosenLevels) {
    // A sine around 128 with amplitude 100, so samples run from 28 to 228, one period taking about
    // 126 samples.
    Bytes sound(4000);
    for (std::size_t i = 0; i < sound.size(); ++i) {
        sound[i] = static_cast<std::uint8_t>(128 + 100 * std::sin(static_cast<double>(i) * 0.05));
    }
    for (const Medium& medium : {DiskMedium(), TapeMedium()}) {
        RunSettings settings;
        settings.Kind = &loader::kHifiKind;
        settings.Target = medium;
        // Mono is asked for, and the expected bytes below use the mono triples, so the preview
        // must pick the table from the player written beside the sound.
        settings.Stereo = audio::HifiStereo::kMono;
        const std::array<SoundInput, 1> inputs = {SoundInMemory("s.raw", sound, false)};
        // The same settings build an image for the disk and for the tape, with player and sound
        // together.
        const auto made = MakeImage(settings, inputs);
        ASSERT_TRUE(made);
        Bytes stored;
        // The expected stored bytes come from converting the same sound with the mono table at the
        // hi-fi player's pace.
        audio::ConvertHifiSound(sound, stored, false, audio::kHifiMonoTriples,
                                loader::kHifiPlayerPace);
        // Reading back the made image gives the preview whichever medium it is.
        const auto opened = OpenImage(made->Image);
        ASSERT_TRUE(opened);
        // Each level table is tried in turn: the rendering must follow the levels asked for, while
        // the stored bytes and the mono table stay the same.
        for (const audio::AyTable levels : audio::kAyTables) {
            const auto outputs = opened->RenderSounds(levels);
            ASSERT_EQ(outputs.size(), 1u);
            // The medium and table names are streamed with a failure, so a mismatch shows which
            // combination broke.
            EXPECT_EQ(outputs[0].Bytes, audio::wav::MakeWavFile(
                                            audio::RenderHifiSound(stored, audio::kHifiMonoTriples,
                                                                   loader::kHifiPlayerPace, levels),
                                            audio::kRenderSampleRate))
                << medium.Name << " " << audio::AyTableName(levels);
        }
    }
}

}  // namespace
}  // namespace cpcdigi::core
