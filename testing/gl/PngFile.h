// Writing what a GL test or demonstration drew as a PNG file (libpng), for people to look at,
// and reading such a file back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// `pixels` are RGBA rows from the bottom, as glReadPixels gives them; the file holds them from
// the top. False when the file cannot be written.
bool writePng(const std::string& path, const std::vector<uint8_t>& pixels, int width, int height);

// Reads a PNG file of any colour type as 8-bit RGBA rows from the bottom (as writePng takes
// them). False when the file is missing or not a PNG.
bool readPng(const std::string& path, std::vector<uint8_t>& pixels, int& width, int& height);

// The bound framebuffer's width x height pixels from (0, 0), written as above.
bool writeFramebufferPng(const std::string& path, int width, int height);

}  // namespace testsupport
