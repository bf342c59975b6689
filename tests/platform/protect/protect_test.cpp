/*
 * Seals short texts for the current user and checks the sealed form, the inputs that must not
 * open, and the finding, creation and guarding of the key file. ProtectForCurrentUser creates the
 * key on first use; opening needs the same key and the same associated data. Which key applies
 * depends on the folder setting, then XDG_DATA_HOME, then HOME. These are shared by the whole
 * process, so the fixture resets them around each test and tests switch keys by changing them.
 */
#include "platform/protect/data_protection.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Each test gets its own HOME and no XDG_DATA_HOME or folder setting.
class ProtectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name into this array, so it must be writable, and home_ is filled
    // only afterwards.
    char pattern[] = "/tmp/orv_protect_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    home_ = pattern;
    setenv("HOME", home_.c_str(), 1);
    unsetenv("XDG_DATA_HOME");
    platform::SetProtectionKeyFolder("");
  }
  void TearDown() override {
    platform::SetProtectionKeyFolder("");
    ASSERT_EQ(std::system(("rm -rf '" + home_ + "'").c_str()), 0);
  }
  // The mask drops the file type bits, so the result compares directly with a mode such as 0600.
  static mode_t Mode(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
  }
  std::string home_;
};

TEST_F(ProtectTest, RoundTripInTheSealedFormWithKeyFileOfTheUser) {
  const std::string secret = "0123456789abcdef0123456789abcdef";
  std::string sealed;
  ASSERT_TRUE(platform::ProtectForCurrentUser(secret, "1234", &sealed));
  // For this 32-byte secret that is 1 + 12 + 32 + 16 = 61 bytes: the sealed text is always 29
  // bytes longer than the plain one.
  ASSERT_EQ(sealed.size(), 1 + 12 + secret.size() + 16);
  EXPECT_EQ(sealed[0], '\x01');
  EXPECT_EQ(sealed.find(secret), std::string::npos);

  std::string opened;
  ASSERT_TRUE(platform::UnprotectForCurrentUser(sealed, "1234", &opened));
  EXPECT_EQ(opened, secret);

  // A fresh nonce every time.
  std::string again;
  ASSERT_TRUE(platform::ProtectForCurrentUser(secret, "1234", &again));
  EXPECT_NE(again, sealed);

  const std::string folder = home_ + "/.local/share/orvane";
  EXPECT_EQ(platform::ProtectionKeyFolder(), folder);
  EXPECT_EQ(Mode(folder), 0700u);
  EXPECT_EQ(Mode(folder + "/data_protection.key"), 0600u);
}

TEST_F(ProtectTest, WrongAssociatedDataChangedBytesAndOtherTextsDoNotOpen) {
  std::string sealed;
  ASSERT_TRUE(platform::ProtectForCurrentUser("digest", "1234", &sealed));
  // Stays the same through all the failed calls below, which shows that a refusal writes nothing
  // to the output.
  std::string out = "untouched";
  EXPECT_FALSE(platform::UnprotectForCurrentUser(sealed, "1235", &out));
  // One bit is flipped in each position in turn, 29 + 6 = 35 in total for "digest", so no part of
  // the sealed form may go unchecked.
  for (size_t i = 0; i < sealed.size(); ++i) {
    std::string changed = sealed;
    changed[i] ^= 0x20;
    EXPECT_FALSE(platform::UnprotectForCurrentUser(changed, "1234", &out)) << "byte " << i;
  }
  // An empty text, an unsealed text of 32 characters, a piece one byte shorter than the 29 fixed
  // bytes, and 40 bytes with the right first byte but no valid content.
  const std::vector<std::string> others = {"", "e10adc3949ba59abbe56e057f20f883e",
                                           sealed.substr(0, 28), std::string(40, '\x01')};
  for (const auto& text : others) EXPECT_FALSE(platform::UnprotectForCurrentUser(text, "1234", &out));
  EXPECT_EQ(out, "untouched");
}

TEST_F(ProtectTest, KeyFolderFollowsXdgAndTheSetting) {
  setenv("XDG_DATA_HOME", (home_ + "/xdg").c_str(), 1);
  EXPECT_EQ(platform::ProtectionKeyFolder(), home_ + "/xdg/orvane");
  std::string sealed_xdg;
  ASSERT_TRUE(platform::ProtectForCurrentUser("a", "1", &sealed_xdg));
  EXPECT_EQ(Mode(home_ + "/xdg/orvane/data_protection.key"), 0600u);

  // The setting wins although XDG_DATA_HOME is still in place, and its path is used as given,
  // without "orvane" added.
  platform::SetProtectionKeyFolder(home_ + "/set/keys");
  std::string sealed_set;
  ASSERT_TRUE(platform::ProtectForCurrentUser("a", "1", &sealed_set));
  EXPECT_EQ(Mode(home_ + "/set/keys"), 0700u);
  std::string out;
  // Another folder holds another key.
  EXPECT_FALSE(platform::UnprotectForCurrentUser(sealed_xdg, "1", &out));
  platform::SetProtectionKeyFolder("");
  // Clearing the setting leads back to the XDG folder, where the first key was left unharmed.
  EXPECT_TRUE(platform::UnprotectForCurrentUser(sealed_xdg, "1", &out));
}

TEST_F(ProtectTest, DamagedKeyFileIsRefusedNotReplaced) {
  const std::string folder = home_ + "/keys";
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  { std::ofstream(folder + "/data_protection.key") << "short"; }
  platform::SetProtectionKeyFolder(folder);
  std::string sealed, why;
  // A new key in place of the damaged file would make everything sealed under the old one
  // impossible to open, so the call has to fail instead.
  EXPECT_FALSE(platform::ProtectForCurrentUser("a", "1", &sealed, &why));
  EXPECT_NE(why.find("data_protection.key"), std::string::npos) << why;
  std::ifstream in(folder + "/data_protection.key");
  std::string kept;
  in >> kept;
  EXPECT_EQ(kept, "short");
}

TEST_F(ProtectTest, KeyFileOpenToOthersIsRefusedNeverUsed) {
  // A good key first, sealed under it.
  const std::string good = home_ + "/good";
  platform::SetProtectionKeyFolder(good);
  std::string sealed;
  ASSERT_TRUE(platform::ProtectForCurrentUser("digest", "1", &sealed));
  // The copies below hold this valid key, so that they can be refused only for their access
  // rights.
  std::string key_bytes;
  {
    std::ifstream in(good + "/data_protection.key", std::ios::binary);
    key_bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  ASSERT_EQ(key_bytes.size(), 32u);

  const struct {
    const char* name;
    mode_t folder_mode;
    mode_t file_mode;
    const char* reason;
  } cases[] = {
      {"group may read the key", 0700, 0640, "others have rights"},
      {"others may read the key", 0700, 0604, "others have rights"},
      {"group may write the key", 0700, 0620, "others have rights"},
      {"group may write the folder", 0770, 0600, "others can write"},
      {"anyone may write the folder", 0777, 0600, "others can write"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = home_ + "/copy" + std::to_string(n++);
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    { std::ofstream(folder + "/data_protection.key", std::ios::binary) << key_bytes; }
    // The modes are set with chmod because those given at creation are reduced by the umask.
    ASSERT_EQ(chmod((folder + "/data_protection.key").c_str(), c.file_mode), 0);
    ASSERT_EQ(chmod(folder.c_str(), c.folder_mode), 0);
    platform::SetProtectionKeyFolder(folder);
    std::string out = "untouched", again, why;
    EXPECT_FALSE(platform::UnprotectForCurrentUser(sealed, "1", &out, &why));
    EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    EXPECT_EQ(out, "untouched");
    EXPECT_FALSE(platform::ProtectForCurrentUser("digest", "1", &again, &why));
    // Sealing must fail as well, and not fall back to a fresh key in the same folder.
    EXPECT_TRUE(again.empty());
    EXPECT_EQ(Mode(folder + "/data_protection.key"), c.file_mode);  // left as found
  }
  platform::SetProtectionKeyFolder(good);
  std::string out;
  // The same key bytes open the text from a folder with proper rights.
  EXPECT_TRUE(platform::UnprotectForCurrentUser(sealed, "1", &out));
  EXPECT_EQ(out, "digest");
}

// Eight processes start with no key file, so several may try to create it at once. Each sends its
// sealed text to the parent through a pipe, and the parent must be able to open them all with the
// key that remained.
TEST_F(ProtectTest, ProcessesRacingForTheFirstKeyEndWithOneKey) {
  constexpr int kChildren = 8;
  std::vector<pid_t> children;
  std::vector<int> reads;
  for (int i = 0; i < kChildren; ++i) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(fds[0]);
      std::string sealed;
      // The child leaves with _exit and never returns from the test body; otherwise its own
      // TearDown would delete the home folder that the others still use. Code 1 means sealing
      // failed, 2 a short write.
      if (!platform::ProtectForCurrentUser("child", "7", &sealed)) _exit(1);
      const ssize_t n = write(fds[1], sealed.data(), sealed.size());
      _exit(n == static_cast<ssize_t>(sealed.size()) ? 0 : 2);
    }
    // While the parent held a write end open, the read loop below would never see the end of the
    // data. Closing it before the next fork also keeps later children from inheriting it.
    close(fds[1]);
    children.push_back(pid);
    reads.push_back(fds[0]);
  }
  std::vector<std::string> sealed(kChildren);
  for (int i = 0; i < kChildren; ++i) {
    char buf[256];
    ssize_t n;
    while ((n = read(reads[i], buf, sizeof buf)) > 0) sealed[i].append(buf, static_cast<size_t>(n));
    close(reads[i]);
    int status = 0;
    ASSERT_EQ(waitpid(children[i], &status, 0), children[i]);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child " << i;
  }
  for (int i = 0; i < kChildren; ++i) {
    std::string out;
    // A child that sealed with its own key after losing the race would show up here.
    EXPECT_TRUE(platform::UnprotectForCurrentUser(sealed[i], "7", &out)) << "child " << i;
    EXPECT_EQ(out, "child");
  }
  // No temporary key files are left behind.
  const std::string listing = home_ + "/.local/share/orvane";
  // Hidden files are counted too; the key file must be the only entry.
  EXPECT_EQ(std::system(("test $(ls -A '" + listing + "' | wc -l) -eq 1").c_str()), 0);
}

}  // namespace
