// A new, empty folder for one test, removed with everything in it when the
// test ends.
#ifndef CONNECTOR_TESTS_SETTINGS_TEMPFOLDER_H
#define CONNECTOR_TESTS_SETTINGS_TEMPFOLDER_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace settings_test {

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = ::testing::TempDir();
    if (pattern.empty() || pattern.back() != '/') pattern += '/';
    pattern += "connector-settings-XXXXXX";
    // mkdtemp() writes the chosen name over the X's in place, so it needs a writable buffer ending
    // in NUL.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (::mkdtemp(name.data()) == nullptr) {
      ADD_FAILURE() << "mkdtemp(" << pattern << ") failed";
      // path_ stays empty, which tells the destructor that there is nothing to remove.
      return;
    }
    path_ = name.data();
  }
  ~TempFolder() {
    if (path_.empty()) return;
    std::error_code ignored;
    // A folder its owner may not write to cannot be emptied, so a test that took the permissions
    // away gets them put back first. The error_code overloads report failures without throwing,
    // since an exception leaving a destructor would end the program.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  // A copy would remove the folder while the other object still uses it.
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  // The names in the folder, sorted.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(path_))
      out.push_back(entry.path().filename().string());
    // directory_iterator gives entries in no set order, so tests could not compare the list
    // without this.
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  std::string path_;
};

}  // namespace settings_test

#endif  // CONNECTOR_TESTS_SETTINGS_TEMPFOLDER_H
