/*
 * Downloads an offered package into a randomly named file in the temp folder, verifies its
 * minisign signature and hands it to the platform's install step. Key, signature and address are
 * all checked before the first network access, so bad settings or a malformed offer cost no
 * download. The steps run in a fixed order and the first error ends the run. The outer function
 * owns the temp file and removes it once the steps return, whatever their result.
 */
#include "services/updater/update_job.hpp"

#include <sodium.h>

#include "platform/update_installer.hpp"
#include "services/updater/minisign.hpp"
#include "services/updater/package_install.hpp"
#include "services/updater/tar_gz.hpp"
#include "services/updater/update_http.hpp"
#include "util/log.hpp"

namespace fs = std::filesystem;

namespace mirel::services::updater {
namespace {

constexpr size_t kMaxUnpackedBytes = size_t{1} << 30;

// ".tar.gz", ".exe", ... of the package's last path segment.
std::string package_suffix(const std::string& url) {
  std::string path = url.substr(0, url.find_first_of("?#"));
  std::string name = path.substr(path.rfind('/') + 1);
  if (name.ends_with(".tar.gz")) return ".tar.gz";
  size_t dot = name.rfind('.');
  if (dot == std::string::npos) return "";
  std::string ext = name.substr(dot);
  // The suffix ends up in a local file name, so one with any character besides ASCII letters,
  // digits and dots is dropped whole: ".exe" stays, ".e%20x" becomes "".
  return ext.find_first_not_of(".abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789") ==
                 std::string::npos
             ? ext
             : "";
}

fs::path temp_package_path(const std::string& url) {
  uint8_t random[8];
  randombytes_buf(random, sizeof random);
  // Two hex digits per byte plus the terminating NUL: 8 random bytes need 17 characters.
  char hex[2 * sizeof random + 1];
  sodium_bin2hex(hex, sizeof hex, random, sizeof random);
  return fs::temp_directory_path() / ("mirel-update-" + std::string(hex) + package_suffix(url));
}

Status install(const UpdateSettings& settings, const fs::path& package) {
#if defined(_WIN32)
  (void)settings;
  return platform::start_update_installer_and_exit(package);
#else
  auto entries = read_tar_gz(package, kMaxUnpackedBytes);
  if (!entries) return err(entries.error());
  return install_package_files(*entries, settings.install_dir, settings.program_name);
#endif
}

Status fetch_verify_install(const UpdateSettings& settings, const UpdateOffer& offer,
                            const ProgressSink& sink, const fs::path& package) {
  auto key = parse_public_key(settings.pubkey);
  if (!key) return err(key.error());
  auto sig = parse_signature(offer.signature);
  if (!sig) return err(sig.error());
  if (auto ok = check_update_url(offer.url); !ok) return ok;
  DownloadEvents events{sink.started, sink.progress};
  if (auto ok = http_download(offer.url, package, settings.idle_timeout, events); !ok) return ok;
  if (sink.finished) sink.finished();
  // The signature is checked on the complete file and before install() reads it. The finished
  // event has already gone out by now, so it marks the end of the download, not a verified or
  // installed update.
  if (auto ok = verify_file(package, *sig, *key); !ok) return ok;
  if (auto ok = install(settings, package); !ok) return ok;
  log::info("update " + offer.version + " installed");
  return {};
}

} // namespace

Status download_and_install_update(const UpdateSettings& settings, const UpdateOffer& offer,
                                   const ProgressSink& sink) {
  // Must precede the random file name and the signature check, which both rely on libsodium. A
  // repeated call returns 1, so only negative values are failures.
  if (sodium_init() < 0) return err("the signature library could not be initialised");
  fs::path package;
  try {
    package = temp_package_path(offer.url);
  } catch (const fs::filesystem_error& e) {
    return err(std::string("no folder for the update download: ") + e.what());
  }
  Status result = fetch_verify_install(settings, offer, sink, package);
  std::error_code ec;
  // The error_code overload does not throw, so a failed removal cannot replace the run's result. A
  // file that was never created is no error either.
  fs::remove(package, ec);
  return result;
}

} // namespace mirel::services::updater
