// The path facility's operations.
#include "path_ops.hpp"

#include <gtest/gtest.h>

namespace {

TEST(PathOps, NormalizeJoinResolve) {
  struct Case {
    const char* in;
    const char* normalized;
  };
  // Repeated slashes, "." and ".." collapse; a leading ".." stays on a relative path but is
  // dropped above the root; a trailing slash survives; empty becomes ".".
  const Case cases[] = {{"/a//b/./c/..", "/a/b"}, {"a/../../b", "../b"}, {"/../x", "/x"}, {"", "."},
                        {"a/b/", "a/b/"},         {"./", "./"},         {"/", "/"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(normalize_path(c.in), c.normalized);
  }
  // Empty pieces are skipped and the join is then normalized, so "user/" + "../other" gives
  // "/home/other".
  EXPECT_EQ(join_paths({"/home", "user/", "../other", "", "x.pdf"}), "/home/other/x.pdf");
  // An absolute piece restarts resolution, the trailing slash is dropped, and no pieces give the
  // working directory.
  EXPECT_EQ(resolve_paths({"a", "/b", "c/"}, "/cwd"), "/b/c");
  EXPECT_EQ(resolve_paths({"a", "b"}, "/cwd"), "/cwd/a/b");
  EXPECT_EQ(resolve_paths({}, "/cwd"), "/cwd");
}

TEST(PathOps, Parts) {
  EXPECT_EQ(path_dirname("/a/b/c.pdf"), "/a/b");
  EXPECT_EQ(path_dirname("/a"), "/");
  EXPECT_EQ(path_dirname("c.pdf"), ".");
  EXPECT_EQ(path_basename("/a/b/c.pdf"), "c.pdf");
  EXPECT_EQ(path_basename("/a/b/c.pdf", ".pdf"), "c");
  EXPECT_EQ(path_basename("/a/b/"), "b");
  // Only the last dot counts, and a name that starts with its only dot has no extension.
  EXPECT_EQ(path_extname("/a/beleg.tar.gz"), ".gz");
  EXPECT_EQ(path_extname("/a/.hidden"), "");
  EXPECT_EQ(path_extname("/a/noext"), "");
}

}  // namespace
