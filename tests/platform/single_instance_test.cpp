/*
 * Checks the single-instance lock and the private app folders on a real file system, each test
 * inside a fresh temporary folder that is removed afterwards. SingleInstance::acquire claims a
 * lock file in a given folder and reports first, already_running or unavailable, with a reason
 * text. The AppFolders tests cover how the data folder is found from the environment and how
 * private folders are checked and created. The last test changes process environment variables and
 * puts them back at its end.
 */
#include "platform/single_instance.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/app_folders.h"

namespace quorvel::platform {
namespace {

namespace fs = std::filesystem;
using Outcome = SingleInstance::Outcome;

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "quorvel-platform-XXXXXX").string();
    // mkdtemp rewrites the trailing XXXXXX in the buffer in place and creates the folder, so the
    // buffer must be writable, which data() on a non-const std::string gives.
    path_ = mkdtemp(pattern.data());
  }
  ~TempFolder() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// lstat reports on a symbolic link itself rather than on its target, and the mask keeps only the
// permission bits, so a plain file made with 0600 gives 0600.
mode_t mode_of(const fs::path& path) {
  struct stat info {};
  lstat(path.c_str(), &info);
  return info.st_mode & 0777;
}

TEST(SingleInstance, OneHolderAtATimeAndFreeAgainOnceItIsGone) {
  TempFolder folder;
  {
    auto first = SingleInstance::acquire(folder.path());
    EXPECT_EQ(first.outcome(), Outcome::first);
    // These attempts are temporaries destroyed at the end of their statements; the later ones
    // still see already_running, so ending a losing attempt leaves the holder's claim in place.
    EXPECT_EQ(SingleInstance::acquire(folder.path()).outcome(), Outcome::already_running);
    EXPECT_EQ(SingleInstance::acquire(folder.path()).outcome(), Outcome::already_running);
    EXPECT_EQ(SingleInstance::acquire(folder.path()).reason(), "");
    EXPECT_EQ(mode_of(folder.path() / instance_lock_name), 0600u);
  }
  // Leaving the block destroyed first, and its lock must then be free for the next caller.
  EXPECT_EQ(SingleInstance::acquire(folder.path()).outcome(), Outcome::first);
}

TEST(SingleInstance, NoUsableFolderIsUnavailable) {
  TempFolder folder;
  const auto missing = SingleInstance::acquire(folder.path() / "missing");
  EXPECT_EQ(missing.outcome(), Outcome::unavailable);
  EXPECT_EQ(missing.reason(), "cannot open " +
                                  (folder.path() / "missing" / instance_lock_name).string() +
                                  ": No such file or directory");
  // A symbolic link in place of the lock file is never followed.
  fs::create_symlink(folder.path() / "elsewhere", folder.path() / instance_lock_name);
  // If the link were followed, creating the lock file would make "elsewhere" appear, which the
  // next line checks.
  EXPECT_EQ(SingleInstance::acquire(folder.path()).outcome(), Outcome::unavailable);
  EXPECT_FALSE(fs::exists(folder.path() / "elsewhere"));
}

TEST(AppFolders, PrivateFolderCheck) {
  TempFolder folder;
  const auto open = folder.path() / "open";
  const auto closed = folder.path() / "closed";
  const auto link = folder.path() / "link";
  const auto file = folder.path() / "file";
  fs::create_directory(open);
  // chmod sets each mode exactly, since the mode create_directory gives depends on the umask.
  chmod(open.c_str(), 0755);
  fs::create_directory(closed);
  chmod(closed.c_str(), 0700);
  fs::create_directory_symlink(closed, link);
  std::ofstream(file) << "x";
  EXPECT_TRUE(is_private_dir(closed));
  EXPECT_FALSE(is_private_dir(open));
  // The link points at a 0700 folder, so false here shows the check does not follow links.
  EXPECT_FALSE(is_private_dir(link));
  EXPECT_FALSE(is_private_dir(file));
  EXPECT_FALSE(is_private_dir(folder.path() / "missing"));
}

TEST(AppFolders, DataFolderFollowsXdgDataHomeAndIsCreatedPrivate) {
  TempFolder folder;
  const std::string saved_data = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
  const std::string saved_home = std::getenv("HOME") ? std::getenv("HOME") : "";

  setenv("XDG_DATA_HOME", (folder.path() / "data").c_str(), 1);
  EXPECT_EQ(app_data_dir("com.example.app"), folder.path() / "data" / "com.example.app");
  // A relative XDG_DATA_HOME is ignored, as the base directory rules say.
  setenv("XDG_DATA_HOME", "relative/data", 1);
  setenv("HOME", folder.path().c_str(), 1);
  // With XDG_DATA_HOME unusable, the path falls back to HOME/.local/share with the app id
  // appended.
  EXPECT_EQ(app_data_dir("com.example.app"),
            folder.path() / ".local" / "share" / "com.example.app");

  const auto target = folder.path() / "a" / "b" / "com.example.app";
  // nullopt means success; the missing parents a and b are made too, and a second call on the
  // existing folder also succeeds.
  EXPECT_EQ(create_private_dir(target), std::nullopt);
  EXPECT_EQ(mode_of(target), 0700u);
  EXPECT_EQ(create_private_dir(target), std::nullopt);  // already there
  std::ofstream(folder.path() / "plain") << "x";
  // A regular file in the way yields an error value rather than nullopt.
  EXPECT_NE(create_private_dir(folder.path() / "plain"), std::nullopt);

  // The environment is shared by the whole process, so the saved values are put back for the tests
  // that run after this one.
  if (saved_data.empty())
    unsetenv("XDG_DATA_HOME");
  else
    setenv("XDG_DATA_HOME", saved_data.c_str(), 1);
  setenv("HOME", saved_home.c_str(), 1);
}

}  // namespace
}  // namespace quorvel::platform
