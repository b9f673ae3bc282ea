#include "support/cdt_check.hpp"

namespace cpcdigi::test {
namespace {

unsigned Word(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | b[at + 1] << 8;
}

std::string Hex(unsigned value) {
    static const char* digits = "0123456789ABCDEF";
    std::string text = "&";
    text += digits[(value >> 4) & 15];
    text += digits[value & 15];
    return text;
}

}  // namespace

std::uint16_t CassetteCrc(const std::uint8_t* bytes, std::size_t count) {
    unsigned crc = 0xFFFF;
    for (std::size_t i = 0; i < count; ++i) {
        for (int bit = 7; bit >= 0; --bit) {
            const unsigned in = (bytes[i] >> bit) & 1;
            const unsigned feedback = ((crc >> 15) & 1) ^ in;
            crc = (crc << 1) & 0xFFFF;
            if (feedback != 0) {
                crc ^= 0x1021;
            }
        }
    }
    return static_cast<std::uint16_t>(~crc & 0xFFFF);
}

CdtTape CheckCdt(const std::vector<std::uint8_t>& cdt, CdtTiming timing, std::string& error) {
    CdtTape tape;
    error.clear();
    const std::string signature = "ZXTape!\x1A";
    if (cdt.size() < 10 || std::string(cdt.begin(), cdt.begin() + 8) != signature || cdt[8] != 1 ||
        cdt[9] != 20) {
        error = "no TZX 1.20 header";
        return tape;
    }
    std::size_t at = 10;
    // A text description block (&30): its length, then the text.
    if (at + 2 > cdt.size() || cdt[at] != 0x30 || at + 2 + cdt[at + 1] > cdt.size()) {
        error = "the tape does not open with a text block";
        return tape;
    }
    tape.Text.assign(cdt.begin() + static_cast<std::ptrdiff_t>(at + 2),
                     cdt.begin() + static_cast<std::ptrdiff_t>(at + 2 + cdt[at + 1]));
    at += 2 + cdt[at + 1];
    if (at + 3 > cdt.size() || cdt[at] != 0x20) {
        error = "the text block is not followed by a pause block";
        return tape;
    }
    tape.LeadInMilliseconds = static_cast<std::uint16_t>(Word(cdt, at + 1));
    if (tape.LeadInMilliseconds != timing.LeadInMilliseconds) {
        error = "a lead-in of " + std::to_string(tape.LeadInMilliseconds) + " ms";
        return tape;
    }
    tape.TStates = tape.LeadInMilliseconds * 3500ull;
    at += 3;
    while (at < cdt.size()) {
        const std::string where = "record " + std::to_string(tape.Records.size() + 1);
        if (cdt[at] != 0x11 || at + 19 > cdt.size()) {
            error = where + ": not a whole turbo block";
            return tape;
        }
        const std::size_t f = at + 1;
        if (Word(cdt, f) != timing.One || Word(cdt, f + 2) != timing.Zero ||
            Word(cdt, f + 4) != timing.Zero || Word(cdt, f + 6) != timing.Zero ||
            Word(cdt, f + 8) != timing.One || Word(cdt, f + 10) != 4096 || cdt[f + 12] != 8) {
            error = where + ": the turbo block's timing is not the firmware's";
            return tape;
        }
        CdtRecord record;
        record.BlockOffset = at;
        record.PauseMilliseconds = static_cast<std::uint16_t>(Word(cdt, f + 13));
        const std::size_t length = Word(cdt, f + 15) | cdt[f + 17] << 16;
        if (f + 18 + length > cdt.size()) {
            error = where + ": the turbo block runs past the end of the file";
            return tape;
        }
        record.OnTape.assign(cdt.begin() + static_cast<std::ptrdiff_t>(f + 18),
                             cdt.begin() + static_cast<std::ptrdiff_t>(f + 18 + length));
        at = f + 18 + length;
        record.BlockSize = at - record.BlockOffset;
        const auto& r = record.OnTape;
        if (length < 1 + 258 + 4 || (length - 5) % 258 != 0) {
            error =
                where + ": " + std::to_string(length) + " bytes are not sync, segments, trailer";
            return tape;
        }
        record.Sync = r[0];
        for (std::size_t s = 1; s + 258 <= length - 4; s += 258) {
            const unsigned stored = r[s + 256] << 8 | r[s + 257];
            if (stored != CassetteCrc(&r[s], 256)) {
                error = where + ": segment " + std::to_string(s / 258 + 1) + " has a wrong CRC";
                return tape;
            }
            record.Payload.insert(record.Payload.end(), r.begin() + static_cast<std::ptrdiff_t>(s),
                                  r.begin() + static_cast<std::ptrdiff_t>(s + 256));
        }
        for (std::size_t t = length - 4; t < length; ++t) {
            if (r[t] != 0xFF) {
                error = where + ": the trailer is not 32 one bits";
                return tape;
            }
        }
        std::uint64_t ones = 0;
        for (const std::uint8_t byte : r) {
            for (int bit = 0; bit < 8; ++bit) {
                ones += (byte >> bit) & 1;
            }
        }
        tape.TStates += 4096ull * timing.One + 2ull * timing.Zero + 2 * ones * timing.One +
                        2 * (length * 8 - ones) * timing.Zero + record.PauseMilliseconds * 3500ull;
        tape.Records.push_back(std::move(record));
    }

    // Header and data records in pairs, gathered into files.
    CdtFile* file = nullptr;
    for (std::size_t i = 0; i < tape.Records.size(); i += 2) {
        const std::string where = "records " + std::to_string(i + 1) + "-" + std::to_string(i + 2);
        if (i + 1 >= tape.Records.size()) {
            error = where + ": a header record without its data record";
            return tape;
        }
        const CdtRecord& header = tape.Records[i];
        const CdtRecord& data = tape.Records[i + 1];
        if (header.Sync != 0x2C || data.Sync != 0x16) {
            error = where + ": sync bytes " + Hex(header.Sync) + ", " + Hex(data.Sync);
            return tape;
        }
        const auto& h = header.Payload;
        if (h.size() != 256) {
            error = where + ": the header record is not one segment";
            return tape;
        }
        for (std::size_t k = 28; k < 256; ++k) {
            if (h[k] != 0) {
                error = where + ": header byte " + std::to_string(k) + " is not 0";
                return tape;
            }
        }
        std::string name;
        std::size_t k = 0;
        for (; k < 16 && h[k] != 0; ++k) {
            name += static_cast<char>(h[k]);
        }
        for (; k < 16; ++k) {
            if (h[k] != 0) {
                error = where + ": the name is not padded with NULs";
                return tape;
            }
        }
        const unsigned number = h[16];
        const bool last = h[17] == 0xFF;
        const bool first = h[23] == 0xFF;
        const unsigned dataLength = Word(h, 19);
        if ((h[17] != 0 && !last) || (h[23] != 0 && !first)) {
            error = where + ": a flag is neither &00 nor &FF";
            return tape;
        }
        if (first != (number == 1) || first != (file == nullptr)) {
            error = where + ": block " + std::to_string(number) + " has the wrong first-block flag";
            return tape;
        }
        if (first) {
            tape.Files.emplace_back();
            file = &tape.Files.back();
            file->Name = name;
            file->FileType = h[18];
            file->LoadAddress = static_cast<std::uint16_t>(Word(h, 21));
            file->LogicalLength = static_cast<std::uint16_t>(Word(h, 24));
            file->EntryAddress = static_cast<std::uint16_t>(Word(h, 26));
        }
        if (name != file->Name || number != file->Blocks + 1 || h[18] != file->FileType ||
            Word(h, 24) != file->LogicalLength || Word(h, 26) != file->EntryAddress) {
            error =
                where + ": block " + std::to_string(number) + " does not continue " + file->Name;
            return tape;
        }
        const bool binary = h[18] == 0x02;
        const unsigned location = binary ? file->LoadAddress + 2048 * file->Blocks : 0;
        if (Word(h, 21) != location) {
            error = where + ": the data location is " + std::to_string(Word(h, 21));
            return tape;
        }
        if (dataLength > 2048 || (!last && dataLength != 2048) ||
            data.Payload.size() != (dataLength == 0 ? 256 : (dataLength + 255) / 256 * 256)) {
            error = where + ": a data length of " + std::to_string(dataLength) + " in " +
                    std::to_string(data.Payload.size()) + " bytes of segments";
            return tape;
        }
        for (std::size_t p = dataLength; p < data.Payload.size(); ++p) {
            if (data.Payload[p] != 0) {
                error = where + ": the last segment is not padded with zeros";
                return tape;
            }
        }
        if (header.PauseMilliseconds != kCdtRecordGapMilliseconds ||
            data.PauseMilliseconds !=
                (last ? timing.FileGapMilliseconds : timing.BlockGapMilliseconds)) {
            error = where + ": gaps of " + std::to_string(header.PauseMilliseconds) + " and " +
                    std::to_string(data.PauseMilliseconds) + " ms";
            return tape;
        }
        file->Data.insert(file->Data.end(), data.Payload.begin(),
                          data.Payload.begin() + dataLength);
        ++file->Blocks;
        if (last) {
            file = nullptr;
        }
    }
    if (file != nullptr) {
        error = file->Name + " has no last block";
    }
    return tape;
}

}  // namespace cpcdigi::test
