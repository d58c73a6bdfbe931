/*
 * Turns a symbol's name into an address in the running process by combining the library file on
 * disk with the loader's record of where it is mapped, then reads the table found there in place.
 * The table's layout comes from the included connector header, which must therefore match the
 * loaded library. The addresses handed out stay valid only while the library is loaded.
 */
#include "LibraryLedStateTable.h"

#include <dlfcn.h>
#include <link.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "connector/PelkLedState.h"

namespace unload_test {

const void* localSymbolAddress(const char* soname, const char* mangledName) {
  // RTLD_NOLOAD yields a handle only for a library already in the process, so the lookup itself
  // never loads it.
  void* handle = ::dlopen(soname, RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return nullptr;
  link_map* map = nullptr;
  const bool found = ::dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr;
  const std::string path = found ? map->l_name : "";
  const ElfW(Addr) base = found ? map->l_addr : 0;
  ::dlclose(handle);  // the library stays loaded: someone else opened it
  if (path.empty()) return nullptr;

  std::ifstream file(path, std::ios::binary);
  const std::vector<char> image((std::istreambuf_iterator<char>(file)),
                                std::istreambuf_iterator<char>());
  if (image.size() < sizeof(ElfW(Ehdr))) return nullptr;
  ElfW(Ehdr) header;
  std::memcpy(&header, image.data(), sizeof header);
  const auto section = [&](std::size_t i) {
    // A section header reaching past the image stays zeroed; its type is then not SHT_SYMTAB, so
    // the loop below skips it.
    ElfW(Shdr) s{};
    const std::size_t at = header.e_shoff + i * sizeof(ElfW(Shdr));
    if (at + sizeof s <= image.size()) std::memcpy(&s, image.data() + at, sizeof s);
    return s;
  };
  for (std::size_t i = 0; i < header.e_shnum; ++i) {
    const ElfW(Shdr) symbols = section(i);
    if (symbols.sh_type != SHT_SYMTAB || symbols.sh_entsize != sizeof(ElfW(Sym))) continue;
    const ElfW(Shdr) names = section(symbols.sh_link);
    for (std::size_t at = symbols.sh_offset;
         at + sizeof(ElfW(Sym)) <= symbols.sh_offset + symbols.sh_size &&
         at + sizeof(ElfW(Sym)) <= image.size();
         at += sizeof(ElfW(Sym))) {
      ElfW(Sym) symbol;
      std::memcpy(&symbol, image.data() + at, sizeof symbol);
      const std::size_t name = names.sh_offset + symbol.st_name;
      if (name >= image.size()) continue;
      // The bound keeps the comparison inside the image. With base 0x7000 and st_value 0x120 the
      // result is 0x7120.
      if (std::strncmp(image.data() + name, mangledName, image.size() - name) == 0 &&
          symbol.st_value != 0)
        return reinterpret_cast<const void*>(base + symbol.st_value);
    }
  }
  return nullptr;
}

int libraryLedStateEntries(const void** entries, int capacity) {
  const auto* table = static_cast<const quenz::soltra::tavi::PelkLedStateNames*>(
      localSymbolAddress("libconnector.so.1", "_ZN5quenz6soltra4taviL17pelkLedStateNamesE"));
  if (table == nullptr) return -1;
  int count = 0;
  for (const auto& entry : table->stateToName) {
    // Counting goes on past capacity: 8 entries with room for 3 write 3 addresses and return 8.
    if (count < capacity) entries[count] = &entry;
    ++count;
  }
  for (const auto& entry : table->nameToState) {
    if (count < capacity) entries[count] = &entry;
    ++count;
  }
  return count;
}

}  // namespace unload_test
