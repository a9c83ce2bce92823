// Bytes from a telnet socket. The first byte sets the size of the pieces the
// rest arrives in; the filter must give the same data and answers however the
// bytes are cut, never more data than it was given, never an answer loop, and
// the door's own escaping of that data must come back unchanged.
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_door.h"
#include "platform/host/lines/telnet.h"

namespace {

struct Result {
  std::string data, replies;
};

Result filtered(std::string_view bytes, size_t piece, bool greet) {
  host::TelnetFilter filter;
  Result r;
  if (greet) filter.greeting();
  for (size_t at = 0; at < bytes.size(); at += piece) {
    std::string_view p = bytes.substr(at, piece);
    filter.receive(reinterpret_cast<const uint8_t*>(p.data()), p.size(), r.data, r.replies);
  }
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  size_t piece = data[0] & 0x3F ? data[0] & 0x3F : 1;
  bool greet = data[0] & 0x40;
  std::string_view bytes = fuzz::bytesOf(data + 1, size - 1);

  Result whole = filtered(bytes, bytes.size() + 1, greet);
  Result cut = filtered(bytes, piece, greet);
  if (whole.data != cut.data || whole.replies != cut.replies) std::abort();
  if (whole.data.size() > bytes.size()) std::abort();
  // Every answer is three bytes and answers a command of three bytes.
  if (whole.replies.size() % 3 != 0 || whole.replies.size() > bytes.size()) std::abort();

  // What the door sends is escaped; the caller's side of the same filter
  // reads it back as it was. A CR is left out: CR LF and CR NUL are one Enter.
  if (whole.data.find('\r') == std::string::npos) {
    std::string escaped;
    for (char c : whole.data) host::TelnetFilter::escape(static_cast<uint8_t>(c), escaped);
    Result back = filtered(escaped, escaped.size() + 1, greet);
    if (back.data != whole.data || !back.replies.empty()) std::abort();
  }
  return 0;
}
