#include "foundation/written_path.h"

#include <gtest/gtest.h>

#include "foundation/test_util.h"

namespace fs = std::filesystem;

namespace {

TEST(WrittenPath, EveryNameOfAFileGivesTheOneTheWriteReaches) {
  temp_dir d;
  const fs::path t = d.path;
  d.put("a/f.txt");
  fs::create_symlink("f.txt", t / "a/link.txt");
  fs::create_symlink("t/f.txt", t / "a/dangling.txt");  // its folder not there yet
  fs::create_symlink("t", t / "a/dangling_dir");
  fs::create_symlink(t / "a", t / "abs_dir");
  fs::create_symlink("chain1", t / "a/chain2");
  fs::create_symlink("link.txt", t / "a/chain1");
  fs::create_symlink("loop2", t / "a/loop1");
  fs::create_symlink("loop1", t / "a/loop2");
  const struct {
    fs::path given;
    fs::path reached;
  } rows[] = {
      {t / "a/f.txt", t / "a/f.txt"},
      {t / "a/./../a//f.txt", t / "a/f.txt"},
      {t / "a/link.txt", t / "a/f.txt"},
      {t / "a/chain2", t / "a/f.txt"},
      {t / "abs_dir/link.txt", t / "a/f.txt"},
      {t / "a/dangling.txt", t / "a/t/f.txt"},      // a dangling link leads to its target's name
      {t / "a/dangling_dir/f.txt", t / "a/t/f.txt"},  // so does a dangling link to a folder
      {t / "a/new/../x.txt", t / "a/x.txt"},
      {t / "a/f.txt/", t / "a/f.txt"},
      {t / "a/loop1", t / "a/loop1"},
  };
  for (const auto& r : rows) EXPECT_EQ(r.reached, written_path(r.given)) << r.given;
  // The folder a dangling link names made later: the same name still.
  fs::create_directories(t / "a/t");
  EXPECT_EQ(t / "a/t/f.txt", written_path(t / "a/dangling.txt"));
  EXPECT_EQ(t / "a/t/f.txt", written_path(t / "a/dangling_dir/f.txt"));
}

}  // namespace
