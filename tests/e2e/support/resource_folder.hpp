#pragma once
// What a real-window suite puts into the program's resource folder before it
// starts (through RealWindow::Options::prepare): stand-ins at the emulator
// builds' places, and the emulator configuration files naming ROM folders.
#include <filesystem>
#include <initializer_list>

#include "support/temp_folder.hpp"

namespace mirel::e2e {

inline constexpr const char* kFlycastExe = "emulator/flycast-mirel/flycast";
inline constexpr const char* kFlycast6Exe = "emulator/flycast-mirel-6/flycast";
inline constexpr const char* kSupermodelExe = "emulator/supermodel-mirel/supermodel";

// Copies `stub` to each of `exes` (paths below the resource folder).
inline void
install_emulator_stub(const std::filesystem::path& resource, const std::filesystem::path& stub,
                      std::initializer_list<const char*> exes = {kFlycastExe, kSupermodelExe}) {
  for (const char* exe : exes) {
    std::filesystem::create_directories((resource / exe).parent_path());
    std::filesystem::copy_file(stub, resource / exe,
                               std::filesystem::copy_options::overwrite_existing);
  }
}

// The Flycast build's emu.cfg naming `roms` as its content folder.
inline void name_flycast_roms(const std::filesystem::path& resource,
                              const std::filesystem::path& roms) {
  testing::write_file(resource / "emulator/flycast-mirel/emu.cfg",
                      "[config]\nDreamcast.ContentPath = " + roms.string() + "\n");
}

// The Supermodel build's Supermodel.ini naming `roms` as its ROM folder.
inline void name_supermodel_roms(const std::filesystem::path& resource,
                                 const std::filesystem::path& roms) {
  testing::write_file(resource / "emulator/supermodel-mirel/Config/Supermodel.ini",
                      "[Global]\nROMDirectory = " + roms.string() + "\n");
}

} // namespace mirel::e2e
