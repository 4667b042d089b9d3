// A zip written as its entries stream in, each deflated by zlib.
#include "table/zip_writer.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <limits>

namespace {

constexpr std::uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr std::uint32_t kCentralHeaderSignature = 0x02014b50;
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint16_t kVersion = 20; // deflate, no 64-bit fields
constexpr std::uint16_t kDeflated = 8;
constexpr std::uint16_t kUtf8Names = 0x0800;
constexpr std::uint16_t kDosTime = 0;      // 00:00:00
constexpr std::uint16_t kDosDate = 0x0021; // 1980-01-01, the format's first day
constexpr std::size_t kCrcOffset = 14;     // in the local header
constexpr std::size_t kStoredBlockHeader = 5;
constexpr std::size_t kLargestStoredBlock = 0xFFFF;
constexpr std::size_t kBufferBytes = 1 << 18;
constexpr std::size_t kDeflateChunk = 1 << 16;
// Fast and still small: XML rows repeat themselves.
constexpr int kLevel = Z_BEST_SPEED;
constexpr int kRawDeflate = -MAX_WBITS;
constexpr int kMemoryLevel = 8;

void Put16(std::string& out, std::uint16_t value) {
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>(value >> 8));
}

void Put32(std::string& out, std::uint32_t value) {
    Put16(out, static_cast<std::uint16_t>(value & 0xFFFF));
    Put16(out, static_cast<std::uint16_t>(value >> 16));
}

// The three fields that are known only once an entry is written.
std::string CrcAndSizes(std::uint32_t crc, std::uint64_t compressed, std::uint64_t size) {
    std::string fields;
    Put32(fields, crc);
    Put32(fields, static_cast<std::uint32_t>(compressed));
    Put32(fields, static_cast<std::uint32_t>(size));
    return fields;
}

// Both headers begin alike after their signatures and "made by" field.
void PutCommon(std::string& out, std::string_view name, std::uint32_t crc, std::uint64_t compressed,
               std::uint64_t size) {
    Put16(out, kVersion);
    Put16(out, kUtf8Names);
    Put16(out, kDeflated);
    Put16(out, kDosTime);
    Put16(out, kDosDate);
    out += CrcAndSizes(crc, compressed, size);
    Put16(out, static_cast<std::uint16_t>(name.size()));
    Put16(out, 0); // no extra field
}

// An uncompressed deflate block that is not the stream's last one.
std::string StoredBlock(std::string_view bytes) {
    std::string block(1, '\0'); // BFINAL 0, BTYPE 00, padded to the byte
    Put16(block, static_cast<std::uint16_t>(bytes.size()));
    Put16(block, static_cast<std::uint16_t>(~bytes.size() & 0xFFFF));
    block += bytes;
    return block;
}

std::uint32_t Crc(std::uint32_t crc, std::string_view bytes) {
    while (!bytes.empty()) {
        const auto part = static_cast<uInt>(std::min<std::size_t>(bytes.size(), UINT_MAX));
        crc = static_cast<std::uint32_t>(
            crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), part));
        bytes.remove_prefix(part);
    }
    return crc;
}

} // namespace

struct ZipWriter::Stream {
    z_stream z{};
    bool ready = false;
};

ZipWriter::ZipWriter() : stream_(std::make_unique<Stream>()) {
    stream_->ready = deflateInit2(&stream_->z, kLevel, Z_DEFLATED, kRawDeflate, kMemoryLevel,
                                  Z_DEFAULT_STRATEGY) == Z_OK;
    deflated_.resize(kDeflateChunk);
}

ZipWriter::~ZipWriter() {
    if (stream_->ready) {
        deflateEnd(&stream_->z);
    }
}

bool ZipWriter::Fail(ZipError error) {
    if (error_ == ZipError::None) {
        error_ = error;
    }
    return false;
}

bool ZipWriter::Begin(FileId file) {
    if (!stream_->ready) {
        return Fail(ZipError::CannotWrite);
    }
    file_ = file;
    return file_ != kNoFile || Fail(ZipError::CannotWrite);
}

bool ZipWriter::FlushBuffer() {
    const std::uint64_t start = written_ - buffer_.size();
    if (!buffer_.empty() &&
        !WriteAt(file_, static_cast<std::int64_t>(start), buffer_.data(), buffer_.size())) {
        return Fail(ZipError::CannotWrite);
    }
    buffer_.clear();
    return true;
}

// Appends to the archive. Positioned writes only: a patch moves the file
// pointer on some systems.
bool ZipWriter::Put(std::string_view bytes) {
    if (error_ != ZipError::None) {
        return false;
    }
    if (written_ + bytes.size() > kZipLargest) {
        return Fail(ZipError::TooLarge);
    }
    buffer_ += bytes;
    written_ += bytes.size();
    return buffer_.size() < kBufferBytes || FlushBuffer();
}

bool ZipWriter::Deflate(std::string_view bytes, bool finish) {
    z_stream& z = stream_->z;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    int result = Z_OK;
    do {
        z.next_out = reinterpret_cast<Bytef*>(deflated_.data());
        z.avail_out = static_cast<uInt>(deflated_.size());
        result = deflate(&z, finish ? Z_FINISH : Z_NO_FLUSH);
        if (result == Z_STREAM_ERROR) {
            return Fail(ZipError::CannotWrite);
        }
        const std::size_t produced = deflated_.size() - z.avail_out;
        entry_.compressed += produced;
        if (!Put(std::string_view(deflated_.data(), produced))) {
            return false;
        }
    } while (z.avail_in > 0 || (finish && result != Z_STREAM_END));
    return true;
}

bool ZipWriter::BeginEntry(std::string_view name, std::size_t headBytes) {
    if (error_ != ZipError::None) {
        return false;
    }
    if (inEntry_ || headBytes > kLargestStoredBlock || entries_.size() >= kZipMostEntries) {
        return Fail(ZipError::CannotWrite);
    }
    entry_ = Entry{std::string(name), 0, 0, 0, written_, 0, headBytes};
    inEntry_ = true;
    deflateReset(&stream_->z);
    std::string header;
    Put32(header, kLocalHeaderSignature);
    PutCommon(header, name, 0, 0, 0);
    header += name;
    if (!Put(header)) {
        return false;
    }
    if (headBytes > 0) {
        entry_.headOffset = written_;
        entry_.compressed += kStoredBlockHeader + headBytes;
        return Put(StoredBlock(std::string(headBytes, ' ')));
    }
    return true;
}

bool ZipWriter::Write(std::string_view bytes) {
    if (bytes.size() > kZipLargest - entry_.size) {
        return Fail(ZipError::TooLarge);
    }
    entry_.crc = Crc(entry_.crc, bytes);
    entry_.size += bytes.size();
    while (bytes.size() > kDeflateChunk) {
        if (!Deflate(bytes.substr(0, kDeflateChunk), false)) {
            return false;
        }
        bytes.remove_prefix(kDeflateChunk);
    }
    return Deflate(bytes, false);
}

bool ZipWriter::EndEntry(std::string_view head) {
    if (!inEntry_ || head.size() != entry_.headBytes) {
        return Fail(ZipError::CannotWrite);
    }
    if (!Deflate({}, true) || !FlushBuffer()) {
        return false;
    }
    inEntry_ = false;
    if (!head.empty()) {
        if (entry_.size > static_cast<std::uint64_t>(std::numeric_limits<z_off_t>::max())) {
            return Fail(ZipError::TooLarge); // beyond what the check value's join takes
        }
        // The head comes first in the entry, so its check value goes first.
        entry_.crc = static_cast<std::uint32_t>(
            crc32_combine(Crc(0, head), entry_.crc, static_cast<z_off_t>(entry_.size)));
        entry_.size += head.size();
        const std::string block = StoredBlock(head);
        if (!WriteAt(file_, static_cast<std::int64_t>(entry_.headOffset), block.data(),
                     block.size())) {
            return Fail(ZipError::CannotWrite);
        }
    }
    if (entry_.size > kZipLargest || entry_.compressed > kZipLargest) {
        return Fail(ZipError::TooLarge);
    }
    const std::string fields = CrcAndSizes(entry_.crc, entry_.compressed, entry_.size);
    if (!WriteAt(file_, static_cast<std::int64_t>(entry_.offset + kCrcOffset), fields.data(),
                 fields.size())) {
        return Fail(ZipError::CannotWrite);
    }
    entries_.push_back(entry_);
    return true;
}

bool ZipWriter::Finish() {
    if (inEntry_) {
        return Fail(ZipError::CannotWrite);
    }
    const std::uint64_t directoryStart = written_;
    for (const Entry& entry : entries_) {
        std::string header;
        Put32(header, kCentralHeaderSignature);
        Put16(header, kVersion); // made by: MS-DOS attributes, format 2.0
        PutCommon(header, entry.name, entry.crc, entry.compressed, entry.size);
        Put16(header, 0); // no comment
        Put16(header, 0); // disk
        Put16(header, 0); // internal attributes
        Put32(header, 0); // external attributes
        Put32(header, static_cast<std::uint32_t>(entry.offset));
        header += entry.name;
        if (!Put(header)) {
            return false;
        }
    }
    std::string end;
    Put32(end, kEndSignature);
    Put16(end, 0); // this disk
    Put16(end, 0); // the directory's disk
    Put16(end, static_cast<std::uint16_t>(entries_.size()));
    Put16(end, static_cast<std::uint16_t>(entries_.size()));
    Put32(end, static_cast<std::uint32_t>(written_ - directoryStart));
    Put32(end, static_cast<std::uint32_t>(directoryStart));
    Put16(end, 0); // no comment
    if (!Put(end) || !FlushBuffer()) {
        return false;
    }
    return FlushToDisk(file_) || Fail(ZipError::CannotWrite);
}
