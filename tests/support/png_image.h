#pragma once
// Reads and writes 8-bit RGBA PNG files for the picture tests: written unfiltered through zlib;
// read back only in that form, which is the form of every stored reference.

#include <string>

#include "platform/egl_surface.h"

bool writePng(const std::string& path, const PixelImage& image);
// False when the file is missing or not in the written form.
bool readPng(const std::string& path, PixelImage* image);
