// Writes a CPC DATA disk holding one binary file, through the disk layer, for
// tools/emulator-check:
//     binary_disk_tool DISK.dsk NAME11 ADDRESS FILE
// NAME11 is the CP/M name, 8 + 3 characters blank-padded ("PLAY    BIN");
// FILE's bytes go behind an AMSDOS header that loads them at ADDRESS (a
// number as C writes it: 16384 or 0x4000) and enters there.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/cpc_file.hpp"
#include "base/text.hpp"
#include "disk/disk_format.hpp"
#include "disk/edsk.hpp"
#include "disk/placement.hpp"

int main(int argc, char** argv) {
    using namespace cpcdigi;
    if (argc != 5 || std::string(argv[2]).size() != base::kNameSize) {
        std::fputs("usage: binary_disk_tool DISK.dsk NAME11 ADDRESS FILE\n", stderr);
        return 2;
    }
    const unsigned long address = std::strtoul(argv[3], nullptr, 0);
    std::ifstream in(argv[4], std::ios::binary);
    const std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)), {});
    if (!in.is_open() || address > 0xFFFF || address + data.size() > 0x10000) {
        std::fprintf(stderr, "binary_disk_tool: cannot read %s, or it does not fit at %s\n",
                     argv[4], argv[3]);
        return 1;
    }
    const disk::DiskFormat& format = disk::kCpcData;
    std::vector<std::uint8_t> image(disk::edsk::ImageSize(format));
    disk::edsk::CreateBlankDisk(image, format);
    disk::Placement where = disk::StartPlacement(format, static_cast<std::int32_t>(address));
    const auto load = static_cast<std::uint16_t>(address);
    const base::CpcFile file{argv[2], base::BinaryLoad{load, load}, data};
    if (disk::AddFileToDisk(image, format, where, file) != disk::PlaceResult::kPlaced) {
        std::fprintf(stderr, "binary_disk_tool: %s does not fit on the disk\n", argv[4]);
        return 1;
    }
    std::ofstream out(argv[1], std::ios::binary);
    out.write(reinterpret_cast<const char*>(image.data()),
              static_cast<std::streamsize>(image.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "binary_disk_tool: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
