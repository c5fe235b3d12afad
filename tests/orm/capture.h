// Captured collects what is written to a FILE*, for checking log entries.
#ifndef VELKAN_TESTS_ORM_CAPTURE_H_
#define VELKAN_TESTS_ORM_CAPTURE_H_

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>

namespace velkan::orm {

class Captured {
 public:
  Captured() : file_(open_memstream(&data_, &size_)) {}
  ~Captured() {
    std::fclose(file_);
    std::free(data_);
  }
  Captured(const Captured&) = delete;
  Captured& operator=(const Captured&) = delete;

  std::FILE* file() { return file_; }
  std::string text() {
    std::fflush(file_);
    return std::string(data_, size_);
  }

 private:
  char* data_ = nullptr;
  size_t size_ = 0;
  std::FILE* file_;
};

// `text` with its terminal colour codes removed.
inline std::string Plain(const std::string& text) {
  return std::regex_replace(text, std::regex("\033\\[[0-9;]*m"), "");
}

}  // namespace velkan::orm

#endif  // VELKAN_TESTS_ORM_CAPTURE_H_
