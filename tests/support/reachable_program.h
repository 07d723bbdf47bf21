// A copy of a program that another user can run.
#pragma once

#include <filesystem>
#include <string>

#include "tests/support/temp_dir.h"

namespace velk::testing {

// A copy of program in a folder that every user can reach, for runs as an
// unprivileged user: the build folder may lie under one that only its owner
// can enter.
class ReachableProgram {
 public:
  explicit ReachableProgram(const std::string& program) : path_(dir_ / "velkd") {
    std::filesystem::copy_file(program, path_);
    std::filesystem::permissions(path_, std::filesystem::perms(0755));
  }
  const std::string& Path() const noexcept { return path_; }

 private:
  TempDir dir_;
  std::string path_;
};

}  // namespace velk::testing
