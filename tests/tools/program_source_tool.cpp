// Writes the program source of raw sounds (unsigned 8-bit, 8 kHz), converted
// as the command line converts them, for tools/emulator-check:
//     program_source_tool KIND OUTPUT SOUND...
// KIND is a kind's name ("4-bit"); an OUTPUT ending in ".h" is a C header,
// any other assembler source. A test helper, not a front end: it takes the
// sounds as they are, with none of the command line's checks.

#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "loader/program_source.hpp"
#include "loader/sound_kind.hpp"

int main(int argc, char** argv) {
    using namespace cpcdigi;
    if (argc < 4) {
        std::fputs("usage: program_source_tool KIND OUTPUT SOUND...\n", stderr);
        return 2;
    }
    const loader::SoundKind& kind = loader::KindNamed(argv[1]);
    const std::string output = argv[2];
    const bool header = output.ends_with(".h");
    const loader::ProgramForm form =
        header ? loader::ProgramForm::kCHeader : loader::ProgramForm::kAssemblerSource;
    if (const auto refusal = loader::ProgramRefusal(kind, form)) {
        std::fputs(refusal->c_str(), stderr);
        return 1;
    }
    std::vector<std::vector<std::uint8_t>> sounds;
    for (int i = 3; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        const std::vector<std::uint8_t> samples((std::istreambuf_iterator<char>(in)), {});
        if (!in.is_open() || samples.empty()) {
            std::fprintf(stderr, "program_source_tool: cannot read %s\n", argv[i]);
            return 1;
        }
        kind.Convert(samples, sounds.emplace_back(), loader::ConvertOptions{});
    }
    const std::optional<std::string> text = header ? loader::CHeader(output, kind, sounds)
                                                   : loader::AssemblerSource(output, kind, sounds);
    std::ofstream out(output, std::ios::binary);
    out << *text;
    out.close();
    if (!out) {
        std::fprintf(stderr, "program_source_tool: cannot write %s\n", output.c_str());
        return 1;
    }
    return 0;
}
