// A program that the system opener starts keeps the user's own file-creation mask, not the
// shell's private one. Its own test program: GIO reads the user's folders once per process.
#include "data_folder.hpp"
#include "opener.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

namespace fs = std::filesystem;

TEST(OpenerMask, AStartedProgramKeepsTheUsersFileModes) {
  char pattern[] = "/tmp/quilvo-opener-mask.XXXXXX";
  const fs::path root = g_mkdtemp(pattern);
  const fs::path seen = root / "seen";
  fs::create_directories(root / "data/applications");
  fs::create_directories(root / "config");
  // A handler of its own for a scheme of its own, which writes down the mask it started with.
  std::ofstream(root / "data/applications/quilvo-mask-probe.desktop")
      << "[Desktop Entry]\nType=Application\nName=Probe\nMimeType=x-scheme-handler/x-quilvo-probe;\n"
      << "Exec=sh -c \"umask > " << seen.string() << "\" %u\n";
  std::ofstream(root / "config/mimeapps.list")
      << "[Default Applications]\nx-scheme-handler/x-quilvo-probe=quilvo-mask-probe.desktop\n";
  g_setenv("XDG_DATA_HOME", (root / "data").c_str(), TRUE);
  g_setenv("XDG_CONFIG_HOME", (root / "config").c_str(), TRUE);
  g_setenv("XDG_DATA_DIRS", (root / "data").c_str(), TRUE);

  ::umask(022);
  make_new_files_private();
  bool done = false;
  launch_default_for_uri("x-quilvo-probe:beleg", [&](Result<> outcome) {
    EXPECT_TRUE(outcome) << (outcome ? "" : outcome.error().message);
    done = true;
  });
  EXPECT_EQ(::umask(077), 077) << "the shell itself stays private";
  for (int i = 0; i < 300 && !(done && fs::exists(seen) && fs::file_size(seen) > 0); ++i) {
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(20000);
  }
  std::ifstream in(seen);
  std::string mask((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(mask, "0022\n");
  fs::remove_all(root);
}

}  // namespace
