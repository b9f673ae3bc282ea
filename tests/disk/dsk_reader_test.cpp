#include "disk/dsk_reader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "disk/placement.hpp"
#include "support/expected_records.hpp"
#include "support/hex_dump.hpp"

namespace cpcdigi::disk {
namespace {

using test::SameBytes;
using Bytes = std::vector<std::uint8_t>;

// What the reader says is wrong with an image; empty when it read it.
std::string ErrorOf(const base::Result<DiskContents>& read) {
    return read ? std::string() : read.Error().Reason;
}

constexpr std::size_t kRawSize = 40 * 9 * 512;  // a DATA disk's sectors in logical order

Bytes Pattern(std::size_t length, int seed) {
    Bytes bytes(length);
    for (std::size_t i = 0; i < length; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 7 + static_cast<std::size_t>(seed) * 13 + i / 251);
    }
    return bytes;
}

// How the test encoder lays the disk out; the defaults make an image like ours.
struct Layout {
    bool standard = false;
    int tracks = 40;
    int sides = 1;
    std::vector<int> order = {0, 1, 2, 3, 4, 5, 6, 7, 8};  // list position -> sector &C1 + n
    int extraSectorTrack = -1;  // gets a tenth sector, ID &41, after the others
    std::set<int> unformatted;  // tracks left out of an Extended image
};

// An Extended or standard DSK image of `raw`, encoded from the container's
// definition alone. Tracks 40 and up and side 1 hold sectors of filler.
Bytes Encode(const Bytes& raw, const Layout& layout) {
    const int maxSectors = layout.extraSectorTrack >= 0 ? 10 : 9;
    const std::size_t standardTrackSize = 256 + static_cast<std::size_t>(maxSectors) * 512;
    Bytes image(256, 0);
    const std::string signature = layout.standard ? "MV - CPCEMU Disk-File\r\nDisk-Info\r\n"
                                                  : "EXTENDED CPC DSK File\r\nDisk-Info\r\n";
    std::copy(signature.begin(), signature.end(), image.begin());
    std::copy_n("TESTENCODER", 11, image.begin() + 34);
    image[48] = static_cast<std::uint8_t>(layout.tracks);
    image[49] = static_cast<std::uint8_t>(layout.sides);
    if (layout.standard) {
        image[50] = static_cast<std::uint8_t>(standardTrackSize);
        image[51] = static_cast<std::uint8_t>(standardTrackSize >> 8);
    }
    for (int track = 0; track < layout.tracks; ++track) {
        for (int side = 0; side < layout.sides; ++side) {
            const std::size_t tableEntry =
                52 + static_cast<std::size_t>(track * layout.sides + side);
            if (!layout.standard && layout.unformatted.count(track) != 0) {
                continue;  // table entry stays 0
            }
            std::vector<int> ids;
            for (const int n : layout.order) {
                ids.push_back(0xC1 + n);
            }
            if (track == layout.extraSectorTrack) {
                ids.push_back(0x41);
            }
            Bytes block(256, 0);
            const std::string trackSignature = "Track-Info\r\n";
            std::copy(trackSignature.begin(), trackSignature.end(), block.begin());
            block[16] = static_cast<std::uint8_t>(track);
            block[17] = static_cast<std::uint8_t>(side);
            block[20] = 2;
            block[21] = static_cast<std::uint8_t>(ids.size());
            block[22] = 0x4E;
            block[23] = 0xE5;
            for (std::size_t i = 0; i < ids.size(); ++i) {
                Bytes entry = {static_cast<std::uint8_t>(track),
                               static_cast<std::uint8_t>(side),
                               static_cast<std::uint8_t>(ids[i]),
                               2,
                               0,
                               0,
                               0x00,
                               0x02};
                std::copy(entry.begin(), entry.end(),
                          block.begin() + 24 + 8 * static_cast<long>(i));
                const int n = ids[i] - 0xC1;
                if (side == 0 && track < 40 && n >= 0 && n < 9) {
                    const auto from = raw.begin() + (track * 9 + n) * 512;
                    block.insert(block.end(), from, from + 512);
                } else {
                    block.insert(block.end(), 512, 0xE5);
                }
            }
            if (layout.standard) {
                block.resize(standardTrackSize, 0);
            } else {
                image[tableEntry] = static_cast<std::uint8_t>(block.size() / 256);
            }
            image.insert(image.end(), block.begin(), block.end());
        }
    }
    return image;
}

struct File {
    std::string name11;
    Bytes data;
    bool withHeader;
};

// Logical sectors of a disk holding `files`, placed as cpcdigi places them.
Bytes RawDisk(const std::vector<File>& files) {
    Bytes image(edsk::ImageSize(kCpcData));
    edsk::CreateBlankDisk(image, kCpcData);
    Placement placement = StartPlacement(kCpcData, 0x4066);
    for (const auto& file : files) {
        EXPECT_EQ(
            AddFileToDisk(image, kCpcData, placement, file.data, file.name11, file.withHeader),
            PlaceResult::kPlaced);
    }
    Bytes raw;
    for (std::size_t sector = 0; sector < 360; ++sector) {
        const std::size_t at = 256 + sector / 9 * 4864 + 256 + sector % 9 * 512;
        raw.insert(raw.end(), image.begin() + static_cast<long>(at),
                   image.begin() + static_cast<long>(at + 512));
    }
    return raw;
}

struct LayoutCase {
    const char* name;
    void (*change)(Layout&);
};

TEST(ReadDiskImage, EveryLayoutOfTheSameDiskReadsAlike) {
    const std::vector<File> files = {
        {"SOUND-01SND", Pattern(20000, 1), true},  // two extents
        {"SOUND-02SND", Pattern(300, 2), true},
        {"LOADER  BAS", Pattern(700, 3), false},
    };
    const Bytes raw = RawDisk(files);
    const std::vector<LayoutCase> cases = {
        {"as cpcdigi writes it", [](Layout&) {}},
        {"standard DSK", [](Layout& l) { l.standard = true; }},
        {"sectors in reverse", [](Layout& l) { l.order = {8, 7, 6, 5, 4, 3, 2, 1, 0}; }},
        {"interleaved 2:1", [](Layout& l) { l.order = {0, 5, 1, 6, 2, 7, 3, 8, 4}; }},
        {"standard, interleaved",
         [](Layout& l) { l.standard = true, l.order = {0, 5, 1, 6, 2, 7, 3, 8, 4}; }},
        {"a tenth sector on a used track", [](Layout& l) { l.extraSectorTrack = 1; }},
        {"standard, a tenth sector", [](Layout& l) { l.standard = true, l.extraSectorTrack = 2; }},
        {"unused tracks unformatted",
         [](Layout& l) {
             l.unformatted = {20, 25, 39};
         }},
        {"42 tracks", [](Layout& l) { l.tracks = 42; }},
        {"two sides", [](Layout& l) { l.sides = 2; }},
        {"standard, two sides", [](Layout& l) { l.standard = true, l.sides = 2; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Layout layout;
        c.change(layout);
        const auto read = ReadDiskImage(Encode(raw, layout));
        ASSERT_EQ(ErrorOf(read), "");
        EXPECT_EQ(read->Container,
                  layout.standard ? edsk::Container::kStandard : edsk::Container::kExtended);
        ASSERT_EQ(read->Files.size(), files.size());
        for (std::size_t i = 0; i < files.size(); ++i) {
            const DiskFile& file = read->Files[i];
            EXPECT_EQ(file.Name11, files[i].name11);
            EXPECT_EQ(file.User, 0);
            EXPECT_EQ(file.Header.has_value(), files[i].withHeader);
            // Without a header the file is its whole records.
            Bytes expected = files[i].data;
            if (!files[i].withHeader) {
                expected.resize((expected.size() + 127) / 128 * 128, 0xE5);
            }
            EXPECT_TRUE(SameBytes(expected, FileData(file))) << files[i].name11;
        }
        EXPECT_EQ(read->Files[0].Header->LoadAddress, 0x4066);
        EXPECT_EQ(read->Files[1].Header->LoadAddress, 0x4066 + 20000);
        // 20,128 bytes in 20 blocks, 428 in 1, 700 in 1.
        EXPECT_EQ(read->UsedBlocks, 22u);
    }
}

TEST(ReadDiskImage, ATrackMayBeUnformattedOnlyWhenNoFileNeedsIt) {
    // 20,128 bytes in blocks 2 to 21: logical sectors 4 to 43, tracks 0 to 4.
    const Bytes raw = RawDisk({{"SOUND   SND", Pattern(20000, 4), true}});
    const auto withUnformatted = [&](std::set<int> tracks) {
        Layout layout;
        layout.unformatted = std::move(tracks);
        return ErrorOf(ReadDiskImage(Encode(raw, layout)));
    };
    EXPECT_EQ(withUnformatted({5, 6, 39}), "");
    EXPECT_EQ(withUnformatted({4}), "track 4 is unformatted, but SOUND.SND needs it");
    EXPECT_EQ(withUnformatted({0}), "track 0 is unformatted, but the directory needs it");
}

// A raw disk with a hand-made directory; block b holds Pattern(1024, b).
struct HandDisk {
    HandDisk() : raw(kRawSize, 0xE5) {
        for (std::size_t block = 2; block < 180; ++block) {
            const Bytes data = Pattern(1024, static_cast<int>(block));
            std::copy(data.begin(), data.end(), raw.begin() + static_cast<long>(block * 1024));
        }
    }
    // Writes directory entry `index`.
    void Entry(std::size_t index, std::uint8_t user, std::string_view name11, int extent,
               int records, std::vector<std::uint8_t> blocks, std::uint8_t lastRecordBytes = 0) {
        Bytes entry(32, 0);
        entry[0] = user;
        std::copy(name11.begin(), name11.end(), entry.begin() + 1);
        entry[12] = static_cast<std::uint8_t>(extent % 32);
        entry[13] = lastRecordBytes;
        entry[14] = static_cast<std::uint8_t>(extent / 32);
        entry[15] = static_cast<std::uint8_t>(records);
        std::copy(blocks.begin(), blocks.end(), entry.begin() + 16);
        std::copy(entry.begin(), entry.end(), raw.begin() + static_cast<long>(index * 32));
    }
    Bytes Blocks(std::vector<int> blocks, std::size_t length) const {
        Bytes bytes;
        for (const int block : blocks) {
            const Bytes data = Pattern(1024, block);
            bytes.insert(bytes.end(), data.begin(), data.end());
        }
        bytes.resize(length);
        return bytes;
    }
    std::string Error() const { return ErrorOf(Read()); }
    base::Result<DiskContents> Read() const { return ReadDiskImage(Encode(raw, {})); }
    Bytes raw;
};

HandDisk SampleDirectory() {
    HandDisk disk;
    disk.Entry(0, 0x20, "DISK LABEL ", 0, 0, {});  // a label: not a file
    disk.Entry(1, 0, "BIG     BIN", 1, 2, {20});
    disk.Entry(2, 0xE5, "GONE    BIN", 0, 128, {250, 1});  // deleted: never looked at
    disk.Entry(3, 3, "BIG     BIN", 0, 5, {30});
    disk.Entry(4, 0, "BIG     BIN", 0, 128,
               {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17});
    // Read-only and system attributes on the extension; 13 bytes in the last record.
    disk.Entry(5, 0, "TEXT    T\xD8\xD4", 0, 1, {40}, 13);
    disk.Entry(6, 0, "EMPTY      ", 0, 0, {});
    disk.Entry(7, 15, "HIDDEN  BIN", 0, 3, {50});  // the last user whose entries are files
    // A count of bytes in the last record of 128 or more is no count: whole records.
    disk.Entry(8, 0, "LONG    TXT", 0, 2, {60}, 200);
    return disk;
}

TEST(ReadDiskImage, GroupsExtentsByUserAndNameInOrderOfFirstAppearance) {
    const HandDisk disk = SampleDirectory();
    const auto read = disk.Read();
    ASSERT_EQ(ErrorOf(read), "");
    const auto& files = read->Files;
    ASSERT_EQ(files.size(), 6u);
    EXPECT_EQ(files[0].Name11, "BIG     BIN");
    EXPECT_EQ(files[0].User, 0);
    EXPECT_TRUE(SameBytes(
        disk.Blocks({2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 20}, 16384 + 256),
        files[0].Contents));
    EXPECT_EQ(files[1].Name11, "BIG     BIN");
    EXPECT_EQ(files[1].User, 3);
    EXPECT_TRUE(SameBytes(disk.Blocks({30}, 640), files[1].Contents));
    EXPECT_EQ(files[2].Name11, "TEXT    TXT");
    EXPECT_TRUE(SameBytes(disk.Blocks({40}, 13), files[2].Contents));
    EXPECT_EQ(files[3].Name11, "EMPTY      ");
    EXPECT_TRUE(files[3].Contents.empty());
    EXPECT_EQ(files[4].Name11, "HIDDEN  BIN");
    EXPECT_EQ(files[4].User, 15);
    EXPECT_TRUE(SameBytes(disk.Blocks({50}, 384), files[4].Contents));
    EXPECT_EQ(files[5].Name11, "LONG    TXT");
    EXPECT_TRUE(SameBytes(disk.Blocks({60}, 256), files[5].Contents));
    // 17 blocks of user 0's BIG.BIN, 1 of user 3's, 1 of TEXT.TXT, 1 of user 15's
    // HIDDEN.BIN, 1 of LONG.TXT.
    EXPECT_EQ(read->UsedBlocks, 21u);
}

TEST(ReadDiskImage, RefusesExtentsOutOfSequenceAndBlocksUsedTwice) {
    struct Case {
        const char* fault;
        void (*apply)(HandDisk&);
        std::string error;
    };
    const std::vector<Case> cases = {
        {"extent listed twice", [](HandDisk& d) { d.Entry(7, 0, "BIG     BIN", 1, 1, {50}); },
         "BIG.BIN has extent 1 twice"},
        {"extent 0 missing",
         [](HandDisk& d) {
             d.Entry(4, 0, "BIG     BIN", 2, 128,
                     {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17});
         },
         "BIG.BIN has no extent 0"},
        {"extent 0 not full",
         [](HandDisk& d) {
             d.Entry(4, 0, "BIG     BIN", 0, 100, {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14});
         },
         "extent 0 of BIG.BIN holds 100 records, but a later extent follows"},
        {"records without blocks", [](HandDisk& d) { d.Entry(1, 0, "BIG     BIN", 1, 10, {20}); },
         "directory entry 2 (BIG.BIN) counts 10 records but lists fewer blocks"},
        {"extent number from S2", [](HandDisk& d) { d.Entry(1, 0, "BIG     BIN", 33, 2, {20}); },
         "BIG.BIN has no extent 1"},
        // A file of user 15 is checked as any other.
        {"a block of user 15's file used again",
         [](HandDisk& d) { d.Entry(8, 0, "COPY    BIN", 0, 1, {50}); },
         "block 50 is used by both directory entry 8 (HIDDEN.BIN) and directory entry 9 "
         "(COPY.BIN)"},
        {"user 15's file using a block again",
         [](HandDisk& d) { d.Entry(7, 15, "HIDDEN  BIN", 0, 3, {40}); },
         "block 40 is used by both directory entry 6 (TEXT.TXT) and directory entry 8 "
         "(HIDDEN.BIN)"},
        {"an extent of user 15's file missing",
         [](HandDisk& d) { d.Entry(7, 15, "HIDDEN  BIN", 1, 3, {50}); },
         "HIDDEN.BIN has no extent 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        HandDisk disk = SampleDirectory();
        c.apply(disk);
        EXPECT_EQ(disk.Error(), c.error);
    }
}

TEST(ReadDiskImage, EveryTruncationIsRefused) {
    const Bytes image = Encode(RawDisk({{"SOUND   SND", Pattern(3000, 5), true}}), {});
    for (std::size_t length = 0; length < image.size(); length += 97) {
        const Bytes cut(image.begin(), image.begin() + static_cast<long>(length));
        EXPECT_NE(ErrorOf(ReadDiskImage(cut)), "") << length;
    }
}

// A binary file's header: load &8000, length `length`.
Bytes Header(std::uint32_t length) {
    return test::ExpectedHeader(
        {.name11 = "SOUND   BIN", .loadAddress = 0x8000, .fileLength = length});
}

TEST(ParseAmsdosHeader, ValidOnlyWithItsChecksumAndALengthThatFits) {
    Bytes file = Header(1000);
    file.resize(128 + 1024, 0x55);
    const auto info = disk::amsdos::ParseAmsdosHeader(file);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->FileType, 2);
    EXPECT_EQ(info->LoadAddress, 0x8000);
    EXPECT_EQ(info->Length, 1000u);

    Bytes badSum = file;
    ++badSum[test::kHeaderChecksumAt];
    EXPECT_FALSE(disk::amsdos::ParseAmsdosHeader(badSum));
    EXPECT_FALSE(disk::amsdos::ParseAmsdosHeader(std::span(file).first(127)));
    Bytes tooLong = Header(1025);
    tooLong.resize(128 + 1024);
    EXPECT_FALSE(disk::amsdos::ParseAmsdosHeader(tooLong));

    Bytes large = Header(0x010005);  // the third length byte counts
    large.resize(128 + 0x010005);
    ASSERT_TRUE(disk::amsdos::ParseAmsdosHeader(large));
    EXPECT_EQ(disk::amsdos::ParseAmsdosHeader(large)->Length, 0x010005u);
}

}  // namespace
}  // namespace cpcdigi::disk
