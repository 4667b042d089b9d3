// Deflating and inflating the store's chunks of line events.
#include "history/packed_bytes.h"

#include "history/history_bytes.h"

#include <zlib.h>

namespace {

// A chunk is a few dozen kilobytes: anything much larger is no chunk.
constexpr std::uint64_t kLargestChunk = 64 << 20;

} // namespace

// The packed form is the length of the raw bytes as a Number, then zlib's compress2 output.
// compressBound gives enough room for any input of that size, and the string is then cut back to
// the length compress2 reported writing.
std::string Deflated(std::string_view bytes) {
    BytesOut out;
    out.Number(bytes.size());
    std::string& packed = out.bytes();
    const std::size_t head = packed.size();
    uLongf room = compressBound(static_cast<uLong>(bytes.size()));
    packed.resize(head + room);
    compress2(reinterpret_cast<Bytef*>(packed.data() + head), &room,
              reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uLong>(bytes.size()),
              Z_BEST_SPEED);
    packed.resize(head + room);
    return std::move(packed);
}

// The length is read back first, and one past kLargestChunk is refused before anything is
// allocated. Bytes are returned only when uncompress fills exactly that length; a header saying
// 1000 whose body inflates to 990 bytes gives none.
std::optional<std::string> Inflated(std::string_view packed) {
    BytesIn in(packed);
    const std::uint64_t size = in.Number();
    if (!in.Good() || size > kLargestChunk) {
        return std::nullopt;
    }
    const std::string_view body = in.Rest();
    std::string bytes(static_cast<std::size_t>(size), '\0');
    uLongf made = static_cast<uLongf>(size);
    if (size == 0) {
        return std::string(); // no events
    }
    if (uncompress(reinterpret_cast<Bytef*>(bytes.data()), &made,
                   reinterpret_cast<const Bytef*>(body.data()),
                   static_cast<uLong>(body.size())) != Z_OK ||
        made != size) {
        return std::nullopt;
    }
    return bytes;
}
