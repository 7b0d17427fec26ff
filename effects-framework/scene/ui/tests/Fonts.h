// Test fonts: Debian's DejaVu Sans and Sans Mono (fonts-dejavu-core) opened through Font.
#pragma once

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "effects-framework/scene/ui/Font.h"

namespace plimo::scene::testfonts {

// A file that cannot be opened gives an empty vector, not an error; Font::create then returns
// null, which the tests check.
inline std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// DEJAVU_FONT_DIR replaces the directory only, and needs no slash at its end.
inline std::string dejavuPath(const char* file) {
  const char* dir = std::getenv("DEJAVU_FONT_DIR");
  return std::string(dir ? dir : "/usr/share/fonts/truetype/dejavu") + "/" + file;
}

// Shared by all tests of the process, while the font functions below open a new Font on each call.
inline std::shared_ptr<FT_LibraryRec_> library() {
  static const std::shared_ptr<FT_LibraryRec_> shared = Font::newLibrary();
  return shared;
}

inline std::shared_ptr<Font> dejavuSans() {
  return Font::create(library(), "DejaVuSans", readFile(dejavuPath("DejaVuSans.ttf")));
}

inline std::shared_ptr<Font> dejavuSansMono() {
  return Font::create(library(), "DejaVuSansMono", readFile(dejavuPath("DejaVuSansMono.ttf")));
}

}  // namespace plimo::scene::testfonts
