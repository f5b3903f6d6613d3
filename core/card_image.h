// Whole-file read and in-place write of a memory-card image.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "core/result.h"

namespace rokan {

// The whole image file; index 0 is the file's first byte. No container
// header is interpreted: bytes are taken as they lie in the file.
using CardImage = std::vector<std::uint8_t>;

// Reads the regular file at path (links followed) to the length it had when
// it was first asked. Directories, FIFOs, sockets and devices fail at once
// without blocking; an empty file fails; a file that shrinks meanwhile fails
// with ShortRead, one that grows is read to the first length.
[[nodiscard]] Result<CardImage> readImage(const std::filesystem::path& path);

// Overwrites the existing regular file at path from offset 0 with image,
// without truncating it (bytes beyond image.size() stay), and flushes it to
// stable storage. A short write, failed flush or failed close is a failure.
[[nodiscard]] Status writeImage(const std::filesystem::path& path, const CardImage& image);

}  // namespace rokan
