#pragma once
// One level of a ROM folder with the BLAKE3 digest of every regular file.
// Blocking: runs on the blocking pool (never the main thread) until every file is read.
#include <filesystem>
#include <string>

namespace mirel::roms {

// The `DirFileListing` JSON text ({"files":[{"hash":...,"path":...},...]} in
// listing order), or "" when the folder cannot be listed. A file that cannot
// be opened or read is listed with the hash "" after a Warn line; folders,
// dangling links and anything but a regular file (FIFO, socket, device) are
// left out.
std::string list_dir_files(const std::string& dir_path);

// True when a direct entry of the folder is a regular file (links followed).
bool dir_has_files(const std::filesystem::path& dir);

} // namespace mirel::roms
