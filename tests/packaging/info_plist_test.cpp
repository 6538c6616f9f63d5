// Reads the information property list back out of each built program (ELF section .info_plist)
// and checks every key. Arguments: NAME PATH [NAME PATH ...].
#include <elf.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <string>

namespace {

// Returns the named section's bytes with trailing NUL bytes removed, or nullopt when the file is
// not a 64-bit ELF, has no section of that name, or the section runs past the end of the file.
std::optional<std::string> readSection(const std::string& path, const char* wanted) {
  std::ifstream in(path, std::ios::binary);
  const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (file.size() < sizeof(Elf64_Ehdr) || std::memcmp(file.data(), ELFMAG, SELFMAG) != 0 ||
      file[EI_CLASS] != ELFCLASS64)
    return std::nullopt;
  Elf64_Ehdr header;
  std::memcpy(&header, file.data(), sizeof header);
  // A header that would lie past the end of the file reads as all zeros instead of out of range,
  // so it has name offset 0 and is simply compared by name.
  auto sectionAt = [&](std::size_t index) {
    Elf64_Shdr section{};
    const std::size_t offset = header.e_shoff + index * header.e_shentsize;
    if (offset + sizeof section <= file.size()) std::memcpy(&section, file.data() + offset, sizeof section);
    return section;
  };
  // e_shstrndx is the index of the section holding the section names; each sh_name is an offset
  // into that section.
  const Elf64_Shdr names = sectionAt(header.e_shstrndx);
  for (std::size_t i = 0; i < header.e_shnum; ++i) {
    const Elf64_Shdr section = sectionAt(i);
    const std::size_t nameOffset = names.sh_offset + section.sh_name;
    // std::string keeps a NUL after its last byte, so strcmp on c_str stops inside the buffer even
    // for a name at the very end of the file.
    if (nameOffset >= file.size() || std::strcmp(file.c_str() + nameOffset, wanted) != 0) continue;
    if (section.sh_offset + section.sh_size > file.size()) return std::nullopt;
    std::string bytes = file.substr(section.sh_offset, section.sh_size);
    while (!bytes.empty() && bytes.back() == '\0') bytes.pop_back();
    return bytes;
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  int failures = 0;
  int checked = 0;
  // Arguments are taken as NAME PATH pairs; a last argument without a partner is ignored.
  for (int a = 1; a + 1 < argc; a += 2) {
    const std::string name = argv[a];
    const std::string path = argv[a + 1];
    const auto plist = readSection(path, ".info_plist");
    ++checked;
    if (!plist) {
      std::printf("FAIL %s: no .info_plist section in %s\n", name.c_str(), path.c_str());
      ++failures;
      continue;
    }
    std::map<std::string, std::string> entries;
    // Only string-valued entries are collected; a key followed by another kind of value is not
    // recorded, and a repeated key keeps its last value.
    const std::regex entry("<key>([^<]*)</key>\\s*<string>([^<]*)</string>");
    for (std::sregex_iterator it(plist->begin(), plist->end(), entry), end; it != end; ++it)
      entries[(*it)[1]] = (*it)[2];
    const std::map<std::string, std::string> expected = {
        {"CFBundleDevelopmentRegion", "en"},  {"CFBundleDisplayName", "Deskhand"},
        {"CFBundleName", "Deskhand"},         {"CFBundleExecutable", name},
        {"CFBundleIdentifier", "org.deskhand." + name}, {"CFBundlePackageType", "APPL"},
        {"CFBundleShortVersionString", "1.0"}, {"CFBundleVersion", "1"},
    };
    const bool wellFormed = plist->find("<plist version=\"1.0\">") != std::string::npos &&
                            plist->find("</plist>") != std::string::npos;
    // Map equality demands exactly these eight keys and values, so an extra string entry fails as
    // much as a missing or wrong one.
    if (entries != expected || !wellFormed) {
      std::printf("FAIL %s: property list differs:\n%s\n", name.c_str(), plist->c_str());
      ++failures;
    }
  }
  std::printf("%d passed, %d failed\n", checked - failures, failures);
  // A run with no pairs exits 1, so an empty argument list cannot pass.
  return failures == 0 && checked > 0 ? 0 : 1;
}
