// The names a shared library exports: the defined global and weak functions
// and objects of its dynamic symbol table, read from the file.
#pragma once

#include <elf.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

// Yields an empty set when the file cannot be opened, is shorter than an ELF header or is not
// 64-bit ELF. Headers and symbols are copied out with memcpy, because a byte buffer gives no
// promise that their offsets are aligned for the structures.
inline std::set<std::string> elfExports(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::set<std::string> names;
    if (file.size() < sizeof(Elf64_Ehdr) || std::memcmp(file.data(), ELFMAG, SELFMAG) != 0 ||
        file[EI_CLASS] != ELFCLASS64)
        return names;
    Elf64_Ehdr header;
    std::memcpy(&header, file.data(), sizeof header);
    // A header that would run past the end of the file comes back zeroed; its type 0 then fails
    // the SHT_DYNSYM test below.
    auto section = [&](std::size_t index) {
        Elf64_Shdr s{};
        const std::size_t at = header.e_shoff + index * header.e_shentsize;
        if (at + sizeof s <= file.size())
            std::memcpy(&s, file.data() + at, sizeof s);
        return s;
    };
    for (std::size_t i = 0; i < header.e_shnum; ++i) {
        const Elf64_Shdr dynsym = section(i);
        // An entry size of 0 would keep the symbol loop from ever advancing.
        if (dynsym.sh_type != SHT_DYNSYM || dynsym.sh_entsize == 0)
            continue;
        // For a symbol table, sh_link is the index of the section that holds its names.
        const Elf64_Shdr strtab = section(dynsym.sh_link);
        for (std::size_t at = dynsym.sh_offset; at + sizeof(Elf64_Sym) <= dynsym.sh_offset + dynsym.sh_size &&
                                                at + sizeof(Elf64_Sym) <= file.size();
             at += dynsym.sh_entsize) {
            Elf64_Sym sym;
            std::memcpy(&sym, file.data() + at, sizeof sym);
            const int bind = ELF64_ST_BIND(sym.st_info);
            const int type = ELF64_ST_TYPE(sym.st_info);
            // SHN_UNDEF marks a symbol the library imports, such as a C library function it calls,
            // so it is no export.
            if (sym.st_shndx == SHN_UNDEF || (bind != STB_GLOBAL && bind != STB_WEAK) ||
                (type != STT_FUNC && type != STT_OBJECT) || strtab.sh_offset + sym.st_name >= file.size())
                continue;
            names.insert(file.data() + strtab.sh_offset + sym.st_name);
        }
    }
    return names;
}
