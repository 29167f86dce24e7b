// Storage detection on real folder trees of both WeChat layouts.
#include "tandrel/detection.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "tandrel/platform.hpp"
#include "tandrel/page_contract.hpp"
#include "test_support.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using testing::make_dirs;
using testing::TempDir;
using testing::write_file;

// Turns each path into its native text, keeping order, so results can be compared with the vectors
// that at() builds.
std::vector<std::string> texts_of(const std::vector<fs::path>& paths) {
  std::vector<std::string> out;
  for (const auto& p : paths) out.push_back(p.string());
  return out;
}

// Takes the vector by value and sorts that copy, for checks where the order of the roots is not
// part of what is tested.
std::vector<std::string> sorted(std::vector<std::string> texts) {
  std::sort(texts.begin(), texts.end());
  return texts;
}

// A temporary folder by its canonical name, so expected roots read like resolved ones.
class DetectionTest : public ::testing::Test {
 protected:
  // Declared before root on purpose: members are initialised in declaration order, and root reads
  // tmp.path(), so tmp must exist first.
  TempDir tmp;
  // fs::canonical resolves any links in the temporary folder's own path, so the expected text
  // matches the resolved roots that the engine returns.
  fs::path root = fs::canonical(tmp.path());

  // Creates every missing level and returns the absolute path, so one call both builds the tree
  // and names the folder to pass in.
  fs::path dirs(const fs::path& relative) {
    make_dirs(root / relative);
    return root / relative;
  }
  // Relative paths are written with "/"; the engine answers with the system's separator.
  std::string at(fs::path relative) const { return (root / relative.make_preferred()).string(); }
  // Expands each relative literal through the single-path at(), keeping the order given, so an
  // expected list can be written as plain "/" strings.
  std::vector<std::string> at(std::initializer_list<const char*> relatives) const {
    std::vector<std::string> out;
    for (const char* r : relatives) out.push_back(at(r));
    return out;
  }
};

// ---- names ----------------------------------------------------------------------------------

TEST(DetectionNames, ContainerNamesMatchWholeNamesInAnyAsciiCase) {
  struct Case {
    const char* name;
    bool container;
  };
  // Only exact whole names match, with ASCII case folded. A trailing or leading blank, a suffix, a
  // swapped blank or underscore, and the empty name all fail.
  const Case cases[] = {
      {"WeChat Files", true},        {"wechat files", true},   {"WECHAT FILES", true},
      {"xwechat_files", true},       {"XWeChat_Files", true},  {"WeChat Files (old)", false},
      {"WeChat Files ", false},      {" WeChat Files", false}, {"xwechat files", false},
      {"wechat_files", false},
      // A non-ASCII look-alike (U+0130, capital I with dot) is not folded to "i".
      {"WeChat F\xC4\xB0LES", false}, {"", false},
  };
  // The name is printed in quotes so that a stray leading or trailing blank is visible when a case
  // fails.
  for (const auto& c : cases) EXPECT_EQ(is_container_name(c.name), c.container) << '"' << c.name << '"';
}

// Every listed skipped name must match both as written and in upper case, and near misses must not
// match.
TEST(DetectionNames, EverySkippedNameMatchesInAnyCase) {
  for (const auto name : SKIPPED_NAMES) {
    EXPECT_TRUE(is_skipped_name(name)) << name;
    std::string upper(name);
    // Only a to z are raised, so the upper form differs from the listed name in ASCII letters
    // alone and any other bytes stay as they are.
    for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    EXPECT_TRUE(is_skipped_name(upper)) << upper;
  }
  // Mixed-case spellings that are not in SKIPPED_NAMES as written must still match, which shows
  // the comparison ignores case.
  for (const char* name : {"All Users", "Backup", "WMPF", "Applet", "Temp", "logs"}) {
    EXPECT_TRUE(is_skipped_name(name)) << name;
  }
  // Whole-name matching: an extension, a digit or plural suffix, a trailing blank, a hyphen for
  // the blank, and the empty name are all rejected.
  for (const char* name : {"log.txt", "logs2", "backups", "temp ", "all-users", "FileStorage", "wxid_a", ""}) {
    EXPECT_FALSE(is_skipped_name(name)) << name;
  }
}

TEST(DetectionNames, AsciiLowercaseFoldsOnlyAToZ) {
  // Blanks, underscores, hyphens and digits pass through; only the letters change.
  EXPECT_EQ(ascii_lowercase("FileStorage MSG_Attach-1"), "filestorage msg_attach-1");
  // Ä (U+00C4) and the Cyrillic А stay as they are.
  EXPECT_EQ(ascii_lowercase("\xC3\x84X\xD0\x90"), "\xC3\x84x\xD0\x90");
}

// A trailing separator or "." is passed over to reach the last real name, while "..", the root
// alone and an empty path all give the empty string.
TEST(DetectionNames, LowercaseFileNameTakesTheLastNormalComponent) {
  struct Case {
    fs::path path;
    std::string name;
  };
  const Case cases[] = {
      {"/a/B.JPG", "b.jpg"},
      {"/a/FileStorage/", "filestorage"},
      {"/a/FileStorage/.", "filestorage"},
      {"/a/MSG//", "msg"},
      {"relative/Video", "video"},
      {"Image", "image"},
      {"/a/..", ""},
      {"/", ""},
      {"", ""},
      {platform::path_from_text("/a/\xC3\x84.TXT"), "\xC3\x84.txt"},
      {platform::path_from_text("/a/bad\xFFname"), "bad\xEF\xBF\xBDname"},  // invalid UTF-8 becomes U+FFFD
  };
  // The path is streamed with the failure so the failing case is identified.
  for (const auto& c : cases) EXPECT_EQ(lowercase_file_name(c.path), c.name) << c.path;
}

// Every component is tested, including those above the storage folder and a file's own last name,
// but only as whole names: "log.txt" and "templates" do not match.
TEST(DetectionNames, SkippedComponentAnywhereInThePath) {
  struct Case {
    fs::path path;
    bool skipped;
  };
  const Case cases[] = {
      {"/home/u/Temp/WeChat Files/wxid_a/FileStorage/File/a.jpg", true},  // above the root
      {"/home/u/WeChat Files/wxid_a/FileStorage/File/logs/a.jpg", true},
      {"/home/u/WeChat Files/Backup", true},                              // the last name
      {"/home/u/WeChat Files/wxid_a/FileStorage/File/log", true},         // a file's own name
      {"/home/u/WeChat Files/wxid_a/FileStorage/File/log.txt", false},
      {"/home/u/WeChat Files/wxid_a/FileStorage/File/2024-01/a.jpg", false},
      {"/home/u/templates/a.jpg", false},
      {"/", false},
  };
  // Each case is checked on its own, with the path printed when it fails.
  for (const auto& c : cases) EXPECT_EQ(has_skipped_component(c.path), c.skipped) << c.path;
}

// classify_storage searches the text for the two container names in any case. One alone gives its
// kind, both give mixed, and neither gives storage.
TEST(DetectionNames, ClassifyStorageLooksForContainerNamesInTheText) {
  struct Case {
    const char* text;
    StorageKind kind;
  };
  const Case cases[] = {
      {"/home/u/Documents/WeChat Files/wxid_a", StorageKind::classic},
      {"/home/u/xwechat_files/wxid_b/msg", StorageKind::weixin4},
      {"/home/u/XWECHAT_FILES/x/WECHAT FILES/y", StorageKind::mixed},
      {"/home/u/WeChat Files backup", StorageKind::classic},  // a substring is enough here
      {"/home/u/wechat_files", StorageKind::storage},
      {"/home/u/wechatfiles", StorageKind::storage},
      {"", StorageKind::storage},
  };
  // The text is printed with a failing case so the row can be found.
  for (const auto& c : cases) EXPECT_EQ(classify_storage(c.text), c.kind) << c.text;
}

// A msg component in any case, or an xwechat_files container, marks a 4.x root; only the msg case
// counts as a msg parent. A classic tree gives neither, and an empty list gives false.
TEST(DetectionNames, WeixinAndMsgParentRoots) {
  const std::vector<fs::path> classic = {"/s/WeChat Files/a/FileStorage/File"};
  const std::vector<fs::path> under_msg = {"/s/a/FileStorage/File", "/s/a/MSG/video"};
  const std::vector<fs::path> named = {"/s/xwechat_files/a/FileStorage/File"};
  EXPECT_FALSE(has_weixin_root(classic));
  EXPECT_FALSE(has_msg_parent_root(classic));
  EXPECT_TRUE(has_weixin_root(under_msg));
  EXPECT_TRUE(has_msg_parent_root(under_msg));
  EXPECT_TRUE(has_weixin_root(named));
  EXPECT_FALSE(has_msg_parent_root(named));
  EXPECT_FALSE(has_weixin_root(std::vector<fs::path>{}));
}

// ---- path order, equality and joining -------------------------------------------------------

TEST(DetectionPaths, EqualityIgnoresRepeatedTrailingAndDotSeparatorsButNotCase) {
  struct Case {
    fs::path a, b;
    bool equal;
  };
  // Repeated, trailing and "." separators compare equal; case, a relative path, an unresolved
  // "..", an extra component or extra text in a name do not.
  const Case cases[] = {
      {"/a/b", "/a/b", true},     {"/a//b", "/a/b", true},   {"/a/b/", "/a/b", true},
      {"/a/./b/.", "/a/b", true}, {"/a/B", "/a/b", false},  {"/a/b", "a/b", false},
      {"/a/..", "/a", false},     {"/a/b", "/a/b/c", false}, {"/a/b c", "/a/b", false},
  };
  // Each pair is checked in both orders, so equality must be symmetric.
  for (const auto& c : cases) {
    EXPECT_EQ(path_equal(c.a, c.b), c.equal) << c.a << " vs " << c.b;
    EXPECT_EQ(path_equal(c.b, c.a), c.equal) << c.b << " vs " << c.a;
    if (c.equal) {
      // For equal pairs, path_less must hold in neither direction, so sorting never tells apart
      // two paths that path_equal treats as the same.
      EXPECT_FALSE(path_less(c.a, c.b) || path_less(c.b, c.a)) << c.a << " vs " << c.b;
    }
  }
}

TEST(DetectionPaths, OrderIsComponentByComponentNotPlainText) {
  struct Case {
    fs::path smaller, larger;
  };
  // Components are compared one by one as unsigned bytes. "wxid_a" ends before "wxid_a b", and a
  // shorter path sorts before its extensions.
  const Case cases[] = {
      {"/s/wxid_a/msg/file", "/s/wxid_a b/msg/file"},  // '/' is 0x2F, the blank 0x20
      {"/s/wxid_a/msg/file", "/s/wxid_a-1/msg/file"},  // and the hyphen 0x2D
      {"/s/wxid_a", "/s/wxid_a/msg"},                  // components run out first
      {"/s/B", "/s/a"},                                // bytes: upper case first
      {"/s/z", "/s/\xC3\xA9"},                         // bytes are unsigned: é after z
      {"/s/a/FileStorage/File", "/s/a/FileStorage/Image"},
  };
  // Both directions are checked, so the order is strict as well as correct.
  for (const auto& c : cases) {
    EXPECT_TRUE(path_less(c.smaller, c.larger)) << c.smaller << " < " << c.larger;
    EXPECT_FALSE(path_less(c.larger, c.smaller)) << c.larger << " < " << c.smaller;
  }
  // Plain text order would put both neighbours first.
  EXPECT_LT(std::string("/s/wxid_a-1/msg/file"), std::string("/s/wxid_a/msg/file"));
  // In plain text the blank 0x20 sorts before '/' 0x2F, the reverse of the component order
  // asserted above.
  EXPECT_LT(std::string("/s/wxid_a b/msg/file"), std::string("/s/wxid_a/msg/file"));
}

TEST(DetectionPaths, JoinAddsOneSeparatorAndKeepsTheNameAsWritten) {
  // A one-character string of the native separator, so the expected text holds on systems whose
  // separator is not '/'.
  const std::string separator(1, static_cast<char>(fs::path::preferred_separator));
  // A separator is added only when the base does not already end in one, so "/a/acct/" plus
  // "MsgAttach" keeps its single "/".
  EXPECT_EQ(join_name("/a/acct", "FileStorage").string(), "/a/acct" + separator + "FileStorage");
  EXPECT_EQ(join_name("/a/acct/", "MsgAttach").string(), "/a/acct/MsgAttach");
  EXPECT_EQ(join_name("/", "msg").string(), "/msg");
}

// Links are followed: a link to a folder counts as a folder, a link to a file as a file, and a
// dangling link or a missing name as neither.
TEST_F(DetectionTest, DirectoryAndFileTestsFollowLinks) {
  TANDREL_NEEDS_SYMLINKS();
  dirs("d");
  write_file(root / "f", "x");
  fs::create_directory_symlink(root / "d", root / "link-to-d");
  fs::create_symlink(root / "f", root / "link-to-f");
  fs::create_symlink(root / "missing", root / "dangling");
  struct Case {
    const char* name;
    bool directory, file;
  };
  // "missing" is never created, so it checks a name with no entry at all next to the dangling
  // link.
  const Case cases[] = {
      {"d", true, false},         {"f", false, true},          {"link-to-d", true, false},
      {"link-to-f", false, true}, {"dangling", false, false},  {"missing", false, false},
  };
  // Each entry gets both checks, so no case is reported as a folder and a file at once.
  for (const auto& c : cases) {
    EXPECT_EQ(is_directory_path(root / c.name), c.directory) << c.name;
    EXPECT_EQ(is_file_path(root / c.name), c.file) << c.name;
  }
}

TEST_F(DetectionTest, UnreadableMetadataFailsBothTests) {
  TANDREL_RUN_UNPRIVILEGED();
  dirs("closed/d");
  write_file(root / "closed/f", "x");
  // Mode 0 removes search permission on "closed", so the metadata of its children cannot be read.
  // The chmod back to 0700 at the end of the test restores access to the tree.
  ASSERT_EQ(::chmod((root / "closed").string().c_str(), 0), 0);
  // Both checks answer false instead of failing when the metadata of the entry cannot be read.
  EXPECT_FALSE(is_directory_path(root / "closed/d"));
  EXPECT_FALSE(is_file_path(root / "closed/f"));
  ::chmod((root / "closed").string().c_str(), 0700);
}

// ---- folder tests ---------------------------------------------------------------------------

TEST_F(DetectionTest, MsgFoldersOfBothKinds) {
  // Case a: a 4.x media folder such as attach or video makes a msg folder a 4.x one.
  dirs("a/msg/attach");
  // Case b: the name msg is matched in any case, here MSG.
  dirs("b/MSG/video");
  // Case c: the media name must be a folder; a plain file named "file" does not count.
  write_file(root / "c/msg/file", "not a folder");
  // Case d: only the exact name msg counts; "msgs" is not a msg folder.
  dirs("d/msgs/file");
  // Case e: message database files such as MSG0.db, MicroMsg.db or MSG.db make a database folder.
  write_file(root / "e/msg/MSG0.db", "db");
  write_file(root / "f/msg/MicroMsg.db", "db");
  write_file(root / "f/msg/MSG.db", "db");
  // Case g: a folder that only carries a database name does not make a database folder.
  dirs("g/msg/MSG0.db");  // a folder, not a file
  write_file(root / "h/msg/MSG0.db", "db");
  dirs("h/msg/file");  // media folders win over the database files
  // Case i: an empty msg folder is neither kind.
  dirs("i/msg");

  struct Case {
    const char* folder;
    bool weixin, database;
  };
  const Case cases[] = {
      {"a/msg", true, false},  {"b/MSG", true, false},  {"c/msg", false, false}, {"d/msgs", false, false},
      {"e/msg", false, true},  {"f/msg", false, true},  {"g/msg", false, false}, {"h/msg", true, false},
      {"i/msg", false, false}, {"missing/msg", false, false},
  };
  // In every case here the excluded result equals the database result, so among these folders only
  // a msg database folder is excluded.
  for (const auto& c : cases) {
    EXPECT_EQ(is_weixin_msg_folder(root / c.folder), c.weixin) << c.folder;
    EXPECT_EQ(is_msg_database_folder(root / c.folder), c.database) << c.folder;
    EXPECT_EQ(is_excluded_folder(root / c.folder), c.database) << c.folder;
  }
}

TEST_F(DetectionTest, ExcludedNamesInAnyCaseWhateverTheyHold) {
  for (const char* name : {"Cache", "CONFIG", "db_storage", "Thumb", "SQLITE", "cache"}) {
    // Each excluded name holds a full FileStorage/File tree, to show that its contents do not
    // matter.
    const auto folder = dirs(fs::path(name) / "FileStorage" / "File");
    EXPECT_TRUE(is_excluded_folder(root / name)) << name;
    EXPECT_TRUE(discover_scan_roots(root / name).empty()) << name;
    // Removed before the next name, because "Cache" and "cache" would name the same folder on a
    // case-insensitive file system.
    fs::remove_all(root / name);
  }
  // These folders are never created; the near-miss names are tested by name alone.
  for (const char* name : {"caches", "configs", "Cache "}) EXPECT_FALSE(is_excluded_folder(root / name)) << name;
}

// ---- media roots ----------------------------------------------------------------------------

TEST_F(DetectionTest, AccountMediaRootsListClassicFoldersFirstInProbeOrder) {
  // Created in reverse order on purpose, so a result of File then Video must come from the probe
  // order and not from creation order.
  dirs("acct/FileStorage/Video");
  dirs("acct/FileStorage/File");
  // Cache under FileStorage is not a media folder and gives no root.
  dirs("acct/FileStorage/Cache");
  // A file named Image is passed over, because only folders become roots.
  write_file(root / "acct/FileStorage/Image", "a file, not a folder");
  dirs("acct/msg/attach");
  dirs("acct/msg/file");
  // Classic folders come first in probe order, then the 4.x msg folders, with file before attach.
  EXPECT_EQ(texts_of(account_media_roots(root / "acct")),
            at({"acct/FileStorage/File", "acct/FileStorage/Video", "acct/msg/file", "acct/msg/attach"}));

  dirs("empty-acct/other");
  EXPECT_TRUE(account_media_roots(root / "empty-acct").empty());
  EXPECT_TRUE(account_media_roots(root / "missing").empty());
  // msg without a 4.x media folder adds nothing.
  dirs("db-acct/msg");
  write_file(root / "db-acct/msg/MSG0.db", "db");
  // A msg folder holding only a database, with no media folder, gives no roots.
  EXPECT_TRUE(account_media_roots(root / "db-acct").empty());
}

// Skipped names, a folder with no media, and a loose file are passed over, while media folders
// directly under the container's own FileStorage are included.
TEST_F(DetectionTest, ContainerPassesOverSkippedFoldersAndAddsItsOwnFileStorage) {
  dirs("WeChat Files/wxid_a/FileStorage/File");
  dirs("WeChat Files/wxid_b/msg/video");
  for (const char* skipped : {"Backup", "All Users", "Applet", "WMPF", "all_users", "wxapplet"}) {
    dirs(fs::path("WeChat Files") / skipped / "FileStorage" / "File");
    dirs(fs::path("WeChat Files") / skipped / "msg" / "file");
  }
  dirs("WeChat Files/wxid_none/Other");
  write_file(root / "WeChat Files/notes.txt", "not an account");
  // The container is itself laid out like an account.
  dirs("WeChat Files/FileStorage/Image");

  // Both sides are sorted because the container gives its accounts in listing order, which the
  // file system decides.
  EXPECT_EQ(sorted(texts_of(container_account_roots(root / "WeChat Files"))),
            sorted(at({"WeChat Files/wxid_a/FileStorage/File", "WeChat Files/wxid_b/msg/video",
                       "WeChat Files/FileStorage/Image"})));
  EXPECT_TRUE(container_account_roots(root / "missing").empty());
}

// A container that cannot be listed gives no roots, but resolving their common parent still
// succeeds from the other container.
TEST_F(DetectionTest, ContainerThatCannotBeListedContributesNothing) {
  TANDREL_RUN_UNPRIVILEGED();
  dirs("home/WeChat Files/wxid_a/FileStorage/File");
  dirs("home/xwechat_files/wxid_b/msg/file");
  ASSERT_EQ(::chmod((root / "home/WeChat Files").string().c_str(), 0), 0);
  EXPECT_TRUE(container_account_roots(root / "home/WeChat Files").empty());
  const auto resolved = resolve_storage_folder(root / "home");
  ASSERT_TRUE(resolved) << format_core_error(resolved.error());
  EXPECT_EQ(resolved->scan_roots, at({"home/xwechat_files/wxid_b/msg/file"}));
  // The kind is weixin4 because only the 4.x container gave roots.
  EXPECT_EQ(resolved->kind, StorageKind::weixin4);
  ::chmod((root / "home/WeChat Files").string().c_str(), 0700);
}

// ---- resolving a chosen folder --------------------------------------------------------------

// Both layouts side by side, as a user's Documents folder holds them.
class ResolveTest : public DetectionTest {
 protected:
  // docs3 and docs4 are set when the fixture is constructed, before gtest calls SetUp. Backup and
  // all_users are skipped names, and cache/file is not a msg folder, so none of them should give
  // roots.
  void SetUp() override {
    for (const char* media : {"File", "Image", "Video", "MsgAttach"}) dirs(fs::path(docs3) / "wxid_a/FileStorage" / media);
    dirs(docs3 + "/wxid_a-1/FileStorage/File");
    dirs(docs3 + "/wxid_a b/FileStorage/File");
    dirs(docs3 + "/Backup/FileStorage/File");
    for (const char* media : {"file", "attach", "video"}) dirs(fs::path(docs4) / "wxid_b/msg" / media);
    dirs(docs4 + "/wxid_b/cache/file");
    dirs(docs4 + "/all_users/msg/file");
  }
  const std::string docs3 = "home/Documents/WeChat Files";
  const std::string docs4 = "home/Documents/xwechat_files";

  // Input, scan roots and root paths are each compared with the testing::extended_text form of the
  // expected text, and a clean resolve must leave no warnings.
  void expect_resolves(const fs::path& chosen, StorageKind kind, const std::vector<std::string>& roots,
                       const std::string& input) {
    const auto resolved = resolve_storage_folder(chosen);
    ASSERT_TRUE(resolved) << chosen << ": " << format_core_error(resolved.error());
    std::vector<std::string> extended_roots;
    for (const auto& r : roots) extended_roots.push_back(testing::extended_text(r));
    EXPECT_EQ(resolved->input, testing::extended_text(input)) << chosen;
    EXPECT_EQ(resolved->kind, kind) << chosen;
    EXPECT_EQ(resolved->scan_roots, extended_roots) << chosen;
    EXPECT_EQ(texts_of(resolved->root_paths), extended_roots) << chosen;
    EXPECT_TRUE(resolved->warnings.empty());
  }
  // The chosen path is built under the canonical root, so the expected input is simply
  // at(relative).
  void expect_resolves(const std::string& relative, StorageKind kind, const std::vector<std::string>& roots) {
    expect_resolves(root / relative, kind, roots, at(relative));
  }
};

TEST_F(ResolveTest, SingleMediaFolderIsTheOnlyRoot) {
  expect_resolves(docs3 + "/wxid_a/FileStorage/File", StorageKind::classic, {at(docs3 + "/wxid_a/FileStorage/File")});
  // A single media folder is its own only root, and the container in its path sets the kind.
  expect_resolves(docs4 + "/wxid_b/msg/video", StorageKind::weixin4, {at(docs4 + "/wxid_b/msg/video")});
  // Names alone decide, in any case; the path names no container, so the roots tell the kind.
  dirs("loose/FILESTORAGE/msgattach");
  expect_resolves("loose/FILESTORAGE/msgattach", StorageKind::classic, {at("loose/FILESTORAGE/msgattach")});
  dirs("loose/Msg/Attach");
  expect_resolves("loose/Msg/Attach", StorageKind::weixin4, {at("loose/Msg/Attach")});
}

TEST_F(ResolveTest, FileStorageOrMsgFolderGivesTheWholeAccount) {
  // The expected roots are sorted by name, not in probe order: File, Image, MsgAttach, Video.
  const std::vector<std::string> classic = at({"home/Documents/WeChat Files/wxid_a/FileStorage/File",
                                               "home/Documents/WeChat Files/wxid_a/FileStorage/Image",
                                               "home/Documents/WeChat Files/wxid_a/FileStorage/MsgAttach",
                                               "home/Documents/WeChat Files/wxid_a/FileStorage/Video"});
  expect_resolves(docs3 + "/wxid_a/FileStorage", StorageKind::classic, classic);
  expect_resolves(docs3 + "/wxid_a", StorageKind::classic, classic);
  const std::vector<std::string> weixin = at({"home/Documents/xwechat_files/wxid_b/msg/attach",
                                              "home/Documents/xwechat_files/wxid_b/msg/file",
                                              "home/Documents/xwechat_files/wxid_b/msg/video"});
  expect_resolves(docs4 + "/wxid_b/msg", StorageKind::weixin4, weixin);

  // An account with both layouts, under a path that names no container.
  dirs("both/acct/FileStorage/File");
  dirs("both/acct/msg/file");
  const std::vector<std::string> both = at({"both/acct/FileStorage/File", "both/acct/msg/file"});
  // The account holds both layouts under a path that names no container, so the roots make the
  // kind mixed.
  expect_resolves("both/acct/msg", StorageKind::mixed, both);
  expect_resolves("both/acct/FileStorage", StorageKind::mixed, both);
}

TEST_F(ResolveTest, ContainerGivesItsAccountsInPathOrder) {
  // "wxid_a b" sorts before "wxid_a-1" because the blank 0x20 is below the hyphen 0x2D, and Backup
  // gives nothing.
  expect_resolves(docs3, StorageKind::classic,
                  at({"home/Documents/WeChat Files/wxid_a/FileStorage/File",
                      "home/Documents/WeChat Files/wxid_a/FileStorage/Image",
                      "home/Documents/WeChat Files/wxid_a/FileStorage/MsgAttach",
                      "home/Documents/WeChat Files/wxid_a/FileStorage/Video",
                      "home/Documents/WeChat Files/wxid_a b/FileStorage/File",
                      "home/Documents/WeChat Files/wxid_a-1/FileStorage/File"}));
  expect_resolves(docs4, StorageKind::weixin4,
                  at({"home/Documents/xwechat_files/wxid_b/msg/attach", "home/Documents/xwechat_files/wxid_b/msg/file",
                      "home/Documents/xwechat_files/wxid_b/msg/video"}));
}

TEST_F(ResolveTest, ContainerHoldingFileStorageAddsItsOwnMediaFolders) {
  // The container's own FileStorage/Video sorts before wxid_z because 'F' 0x46 comes before 'w'
  // 0x77.
  dirs("odd/WeChat Files/FileStorage/Video");
  dirs("odd/WeChat Files/wxid_z/FileStorage/File");
  expect_resolves("odd/WeChat Files", StorageKind::classic,
                  at({"odd/WeChat Files/FileStorage/Video", "odd/WeChat Files/wxid_z/FileStorage/File"}));
}

TEST_F(ResolveTest, ParentOfContainersIsMixedOrTheKindOfItsOneContainer) {
  std::vector<std::string> all = at({
      "home/Documents/WeChat Files/wxid_a/FileStorage/File",
      "home/Documents/WeChat Files/wxid_a/FileStorage/Image",
      "home/Documents/WeChat Files/wxid_a/FileStorage/MsgAttach",
      "home/Documents/WeChat Files/wxid_a/FileStorage/Video",
      "home/Documents/WeChat Files/wxid_a b/FileStorage/File",
      "home/Documents/WeChat Files/wxid_a-1/FileStorage/File",
      "home/Documents/xwechat_files/wxid_b/msg/attach",
      "home/Documents/xwechat_files/wxid_b/msg/file",
      "home/Documents/xwechat_files/wxid_b/msg/video",
  });
  // The nine roots are the six classic and three 4.x roots, and two kinds together give mixed.
  expect_resolves("home/Documents", StorageKind::mixed, all);

  // A container name in mixed case is still found one level down.
  dirs("only3/wechat FILES/wxid_c/FileStorage/Image");
  dirs("only3/other/wxid_d/FileStorage/Image");  // not a container: not looked into
  expect_resolves("only3", StorageKind::classic, {at("only3/wechat FILES/wxid_c/FileStorage/Image")});
  dirs("only4/XWECHAT_FILES/wxid_e/msg/file");
  expect_resolves("only4", StorageKind::weixin4, {at("only4/XWECHAT_FILES/wxid_e/msg/file")});
}

TEST_F(ResolveTest, PathNamingBothContainersIsMixed) {
  dirs("xwechat_files/WeChat Files/wxid_q/FileStorage/File");
  // The text names both containers, so the kind is mixed even though every root is classic.
  expect_resolves("xwechat_files/WeChat Files", StorageKind::mixed,
                  {at("xwechat_files/WeChat Files/wxid_q/FileStorage/File")});
}

// The container is reached through a folder link and is still listed, with roots written under the
// link's path.
TEST_F(ResolveTest, ContainerReachedThroughALinkedFolderIsListed) {
  TANDREL_NEEDS_SYMLINKS();
  dirs("linked");
  fs::create_directory_symlink(root / docs4, root / "linked/xwechat_files");
  expect_resolves("linked", StorageKind::weixin4,
                  at({"linked/xwechat_files/wxid_b/msg/attach", "linked/xwechat_files/wxid_b/msg/file",
                      "linked/xwechat_files/wxid_b/msg/video"}));
}

TEST_F(ResolveTest, InputIsTheCanonicalPath) {
  TANDREL_NEEDS_SYMLINKS();
  fs::create_directory_symlink(root / docs3 / "wxid_a-1", root / "shortcut");
  // The link is resolved, so the recorded input is the target account folder and not "shortcut".
  expect_resolves(root / "shortcut", StorageKind::classic, {at(docs3 + "/wxid_a-1/FileStorage/File")},
                  at(docs3 + "/wxid_a-1"));
  // ".", "..", and a trailing empty component are all folded away in the recorded input.
  expect_resolves(root / "home" / "Documents" / "." / "xwechat_files" / "wxid_b" / "msg" / ".." / "msg" / "file" / "",
                  StorageKind::weixin4, {at(docs4 + "/wxid_b/msg/file")}, at(docs4 + "/wxid_b/msg/file"));
}

TEST_F(ResolveTest, RefusedFolders) {
  // A database msg folder whose only subfolder is "files" has no 4.x media folder, so it is
  // refused.
  write_file(root / "plain/acct/msg/MSG0.db", "db");
  dirs("plain/acct/msg/files");  // no 4.x media folder
  dirs("Cache/FileStorage/File");
  dirs("x/CONFIG/wxid_a/FileStorage/File");
  dirs(docs4 + "/wxid_b/db_storage/msg/file");
  dirs("nothing/here");
  dirs("not-a-container/WeChat Files (old)/wxid_a/FileStorage/File");

  // Each of these is refused: an excluded name, a folder under an excluded name, an empty tree, a
  // near-miss container name, and a folder whose containers are too deep.
  for (const std::string& relative :
       {std::string("plain/acct/msg"), std::string("Cache"), std::string("x/CONFIG"), docs4 + "/wxid_b/db_storage",
        std::string("nothing"), std::string("not-a-container"),
        std::string("home")}) {  // home holds its containers two levels down, in Documents
    const auto resolved = resolve_storage_folder(root / relative);
    ASSERT_FALSE(resolved) << relative << " resolved to " << (resolved ? resolved->input : "");
    ASSERT_TRUE(resolved.error().is<error_kind::NotWeChat>()) << relative << ": " << format_core_error(resolved.error());
    // The core error maps to the command code "notWeChat", and the message carries the canonical
    // path.
    const auto command = to_command_error(resolved.error());
    EXPECT_EQ(command.code, "notWeChat");
    EXPECT_EQ(command.message, "not a WeChat file-storage directory: " + testing::canonical_text(root / relative));
  }
}

TEST_F(ResolveTest, MissingPathIsPathNotFoundWithTheCallersText) {
  // When a path is missing, the message keeps the caller's text unchanged, with "./gone/.." and a
  // relative path left as given.
  for (const fs::path& missing : {root / "home/Documents/./gone/../WeChat Files 2", fs::path("no/such/relative/dir")}) {
    const auto resolved = resolve_storage_folder(missing);
    ASSERT_FALSE(resolved);
    ASSERT_TRUE(resolved.error().is<error_kind::PathNotFound>());
    const auto command = to_command_error(resolved.error());
    EXPECT_EQ(command.code, "generic");
    EXPECT_EQ(command.message, "path not found: " + missing.string());
  }
  // A dangling link cannot be read through either (where the tests can make links).
  if (!testing::symlinks_available()) return;
  fs::create_symlink(root / "gone", root / "dangling");
  const auto dangling = resolve_storage_folder(root / "dangling");
  ASSERT_FALSE(dangling);
  // A dangling link is reported as not found, under the text of the link itself.
  EXPECT_EQ(format_core_error(dangling.error()), "path not found: " + at("dangling"));
}

TEST_F(ResolveTest, FolderThatCannotBeCanonicalisedKeepsTheCallersText) {
  // The working folder deleted under us: "." still answers, but has no final path any more.
  TANDREL_POSIX_ONLY("a deleted working folder that still answers");
  // The working folder is saved first so it can be restored after "." is resolved.
  const fs::path saved = fs::current_path();
  const auto gone = dirs("gone");
  fs::current_path(gone);
  fs::remove(gone);
  const auto resolved = resolve_storage_folder(".");
  // The folder is restored before any ASSERT, because a failing ASSERT returns early and would
  // leave the process in a deleted folder.
  fs::current_path(saved);
  ASSERT_FALSE(resolved);
  // The caller's "." is kept, and the error is NotWeChat, not PathNotFound.
  EXPECT_EQ(format_core_error(resolved.error()), "not a WeChat file-storage directory: .");
}

TEST_F(ResolveTest, DiscoverGivesContainerRootsInListingOrderAndSortsParentRoots) {
  // A container gives its accounts in the order the system lists them, each account's media
  // folders in probe order (Video before MsgAttach, which no sort gives); a parent of containers
  // gives its roots sorted.
  const std::map<std::string, std::vector<std::string>> media = {
      {"wxid_a", {"File", "Image", "Video", "MsgAttach"}}, {"wxid_a-1", {"File"}}, {"wxid_a b", {"File"}}};
  std::vector<std::string> in_listing_order;
  // The real listing order is read from the system, so the expectation does not assume any
  // particular order.
  const auto listed = platform::list_directory(root / docs3);
  ASSERT_TRUE(listed);
  for (const auto& entry : *listed) {
    const auto account = media.find(entry.filename().string());
    if (account == media.end()) continue;  // "Backup" is skipped
    for (const auto& folder : account->second) {
      in_listing_order.push_back(at(docs3 + "/" + account->first + "/FileStorage/" + folder));
    }
  }
  // Guards the comparison: all six roots must be present, so an empty listing cannot pass as a
  // match.
  ASSERT_EQ(in_listing_order.size(), 6u);
  EXPECT_EQ(texts_of(discover_scan_roots(at(docs3))), in_listing_order);
  const auto from_parent = discover_scan_roots(at("home/Documents"));
  // Roots from a parent of containers must be sorted by path_less.
  EXPECT_TRUE(std::is_sorted(from_parent.begin(), from_parent.end(), path_less));
  // Nine roots: six classic and three 4.x.
  EXPECT_EQ(from_parent.size(), 9u);
  // Containers two levels down are not searched, so home gives no roots.
  EXPECT_TRUE(discover_scan_roots(root / "home").empty());
}

}  // namespace
}  // namespace tandrel
