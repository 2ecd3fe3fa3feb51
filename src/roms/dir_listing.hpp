#pragma once
// One level of a ROM folder with the BLAKE3 digest of every regular file.
// Blocking: runs on the blocking pool (never the main thread) until every file is read.
#include <filesystem>
#include <string>

namespace asio {
class thread_pool;
}

namespace mirel::roms {

// The `DirFileListing` JSON text ({"files":[{"hash":...,"path":...},...]} in
// listing order), or "" when the folder cannot be listed. A file that cannot
// be opened or read is listed with the hash "" after a Warn line; folders,
// dangling links and anything but a regular file (FIFO, socket, device) are
// left out.
//
// The files are hashed on the calling thread and on up to `threads - 1` jobs
// of `pool` (never more threads than files). The calling thread takes files
// too and waits only for files that a started job holds, so the listing ends
// even when every thread of `pool` is busy. Warn lines are written by the
// calling thread, in listing order.
std::string list_dir_files(const std::string& dir_path, asio::thread_pool& pool, unsigned threads);

// The same on the calling thread alone.
std::string list_dir_files(const std::string& dir_path);

// True when a direct entry of the folder is a regular file (links followed).
bool dir_has_files(const std::filesystem::path& dir);

} // namespace mirel::roms
