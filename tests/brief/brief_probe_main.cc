// velkan-brief-probe: one makeBrief call in a process of its own, for tests
// that bound its memory. It prints what makeBrief printed, then
// "brief: <bytes>" and "peak: <KiB>", the peak resident size of its own
// image: /proc's VmHWM, which unlike getrusage leaves out whatever the
// process that forked it held before exec.
#include <fstream>
#include <string>

#include "brief/brief.h"

namespace {

long PeakResidentKib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  }
  return -1;
}

}  // namespace

int main() {
  const std::string brief = velkan::brief::makeBrief("abc", velkan::brief::kSqlSuffix);
  std::printf("brief: %zu\npeak: %ld\n", brief.size(), PeakResidentKib());
  return 0;
}
