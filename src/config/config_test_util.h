#pragma once
// Helpers shared by the configuration tests: whole-file reads and writes
// through the standard library, independent of the code under test.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "KalimoProcs/temp_dir_test_util.h"
#include "KalimoProcs/text.h"

namespace config::testutil {

using testsupport::TempDir;

inline std::string ReadBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteBytes(const std::filesystem::path& p, std::string_view bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

}  // namespace config::testutil
