#include "util/http/gunzip.h"

#include <cstring>

namespace velkan::util {
namespace {

constexpr int kGzipOnly = 16 + MAX_WBITS;

Error CorruptError(const z_stream& z) {
  const char* msg = z.msg ? z.msg : "";
  if (std::strcmp(msg, "incorrect header check") == 0 ||
      std::strcmp(msg, "unknown compression method") == 0) {
    return Error("gzip: invalid header");
  }
  if (std::strcmp(msg, "incorrect data check") == 0 ||
      std::strcmp(msg, "incorrect length check") == 0) {
    return Error("gzip: invalid checksum");
  }
  return Error(std::string("gzip: corrupt input: ") + (*msg ? msg : "bad data"));
}

}  // namespace

Gunzip::Gunzip() { inflateInit2(&z_, kGzipOnly); }

Gunzip::~Gunzip() { inflateEnd(&z_); }

Error Gunzip::Write(std::string_view in, std::string* out, size_t limit) {
  z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z_.avail_in = static_cast<uInt>(in.size());
  char buf[16384];
  while (z_.avail_in > 0) {
    if (!in_member_) {
      inflateReset(&z_);  // the next member starts with a header of its own
      in_member_ = true;
    }
    z_.next_out = reinterpret_cast<Bytef*>(buf);
    z_.avail_out = sizeof buf;
    const int rc = inflate(&z_, Z_NO_FLUSH);
    out->append(buf, sizeof buf - z_.avail_out);
    if (out->size() > limit) return {};
    if (rc == Z_STREAM_END) {
      in_member_ = false;
    } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
      return CorruptError(z_);
    }
  }
  // Output that did not fit stays inside zlib until the next call: drain it.
  for (;;) {
    z_.next_out = reinterpret_cast<Bytef*>(buf);
    z_.avail_out = sizeof buf;
    const int rc = inflate(&z_, Z_NO_FLUSH);
    out->append(buf, sizeof buf - z_.avail_out);
    if (rc == Z_STREAM_END) in_member_ = false;
    if (rc != Z_OK || z_.avail_out != 0 || out->size() > limit) break;
  }
  return {};
}

Error Gunzip::Finish() const { return in_member_ ? Error("unexpected EOF") : Error(); }

}  // namespace velkan::util
