// A fresh store folder per test, inside a temporary folder of its own, removed after the test.
#pragma once

#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

class StoreFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/store-test.XXXXXX";
    root_ = g_mkdtemp(pattern);
    folder_ = root_ / "receipts";
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  // The names in the folder, sorted.
  std::vector<std::string> names() const {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) found.push_back(entry.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
  }
  std::filesystem::path root_, folder_;
};
