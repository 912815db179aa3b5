/*
 * Builds a PDF file in one forward pass over a QIODevice. Output goes through put, which counts
 * the bytes, so an object's place in the file is known when begin_object opens it and can be
 * listed by finish in the cross-reference table. Numbers come from reserve, each is written once,
 * and finish comes last because it needs every offset. The first failure is kept in failed_ and
 * turns later writes into no-ops, so a caller may check just the result of finish. Streams pass
 * through one zlib state that is reset between them.
 */
#include "cards/pdf_writer.h"

#include <zlib.h>

#include <charconv>
#include <cmath>
#include <cstdio>

// Pairs deflateInit with deflateEnd. `ready` remembers whether the first succeeded, since a stream
// that was not set up must not be ended.
struct FlateCompressor::State {
    z_stream zs{};
    bool ready = false;
    State() { ready = deflateInit(&zs, Z_DEFAULT_COMPRESSION) == Z_OK; }
    ~State() {
        if (ready) {
            deflateEnd(&zs);
        }
    }
    // zlib's internal state points back at its z_stream, so a copied or moved struct would not
    // work; the unique_ptr keeps it at one address.
    State(const State&) = delete;
    State& operator=(const State&) = delete;
};

FlateCompressor::FlateCompressor() : state_(std::make_unique<State>()) {}
FlateCompressor::~FlateCompressor() = default;

bool FlateCompressor::ready() const {
    return state_->ready;
}

bool FlateCompressor::pack(std::string_view data, std::string& out) {
    // The same stream serves call after call: deflateReset drops the history of the previous data
    // but keeps the allocated memory, so the output does not depend on what was packed before.
    z_stream& zs = state_->zs;
    // zlib counts in 32 bits; nothing a card sheet holds comes near that.
    if (!state_->ready || data.size() > (1u << 30) || deflateReset(&zs) != Z_OK) {
        return false;
    }
    out.resize(deflateBound(&zs, static_cast<uLong>(data.size())));
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    // The bound guarantees that one call finishes.
    if (deflate(&zs, Z_FINISH) != Z_STREAM_END) {
        return false;
    }
    // avail_out is what deflate left unused: with a bound of 120 bytes and 80 left over, `out`
    // shrinks to the 40 that were written.
    out.resize(out.size() - zs.avail_out);
    return true;
}

PdfWriter::PdfWriter(QIODevice& out) : out_(out), compressor_(std::make_unique<FlateCompressor>()) {
    // The binary comment tells transfer tools that the file is not text.
    put("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
    if (!compressor_->ready()) {
        failed_ = true;
        error_ = QStringLiteral("the PDF writer could not start its compressor");
    }
}

PdfWriter::~PdfWriter() = default;

// The size after the push is the new number, so numbers start at 1 and object n keeps its offset
// at index n - 1.
int PdfWriter::reserve() {
    offsets_.push_back(0);
    return static_cast<int>(offsets_.size());
}

// position_ grows only after a full write; a short write counts as a failure, since the offsets
// that follow would no longer match the file.
void PdfWriter::put(std::string_view bytes) {
    if (failed_ || bytes.empty()) {
        return;
    }
    const auto size = static_cast<qint64>(bytes.size());
    if (out_.write(bytes.data(), size) != size) {
        failed_ = true;
        error_ = out_.errorString();
        return;
    }
    position_ += bytes.size();
}

void PdfWriter::begin_object(int id) {
    if (failed_) {
        return;
    }
    // An offset of 0 can stand for "not yet written" because the 15-byte file header comes first,
    // so no object starts at 0. This refuses unreserved numbers and a second write of the same
    // one; the order of numbers in the file is free.
    if (id < 1 || static_cast<std::size_t>(id) > offsets_.size() ||
        offsets_[static_cast<std::size_t>(id) - 1] != 0) {
        failed_ = true;
        error_ = QStringLiteral("the PDF writer was given object %1 out of turn").arg(id);
        return;
    }
    offsets_[static_cast<std::size_t>(id) - 1] = position_;
    char buf[32];
    const auto res = std::to_chars(buf, buf + sizeof buf, id);
    put(std::string_view(buf, static_cast<std::size_t>(res.ptr - buf)));
    put(" 0 obj\n");
}

void PdfWriter::write_object(int id, std::string_view body) {
    begin_object(id);
    put(body);
    end_object();
}

void PdfWriter::end_object() {
    put("\nendobj\n");
}

void PdfWriter::write_stream(int id, std::string_view entries, std::string_view data) {
    // packed_ is a member so that its capacity is reused from one stream to the next.
    if (!compressor_->pack(data, packed_)) {
        failed_ = true;
        if (error_.isEmpty()) {
            error_ = QStringLiteral("the PDF writer could not compress a stream");
        }
        return;
    }
    write_deflated_stream(id, entries, packed_);
}

void PdfWriter::write_deflated_stream(int id, std::string_view entries, std::string_view data) {
    std::string head = "<< /Length " + std::to_string(data.size()) + " /Filter /FlateDecode";
    if (!entries.empty()) {
        head += ' ';
        head += entries;
    }
    head += " >>\nstream\n";
    begin_object(id);
    put(head);
    put(data);
    put("\nendstream\nendobj\n");
}

bool PdfWriter::finish(int catalog_id, int info_id) {
    for (std::size_t i = 0; i < offsets_.size() && !failed_; ++i) {
        if (offsets_[i] == 0) {
            failed_ = true;
            error_ = QStringLiteral("the PDF writer left object %1 unwritten").arg(i + 1);
        }
    }
    if (failed_) {
        return false;
    }
    const std::uint64_t xref_at = position_;
    std::string table = "xref\n0 " + std::to_string(offsets_.size() + 1) + "\n";
    // Entry 0 is the head of the free list that the format demands, hence a table one longer than
    // the number of objects.
    table += "0000000000 65535 f \n";
    put(table);
    // Written in slices, so a long document never holds its whole table as text.
    std::string slice;
    for (std::size_t i = 0; i < offsets_.size(); ++i) {
        char line[21];
        // An entry must be exactly 20 bytes, as readers find entry n by multiplication: 10 digits,
        // a space, 5 digits, a space, the letter, a space and the line feed. The 21st byte of the
        // buffer takes the terminating zero.
        std::snprintf(line, sizeof line, "%010llu 00000 n \n",
                      static_cast<unsigned long long>(offsets_[i]));
        slice.append(line, 20);
        if (slice.size() >= 16384) {
            put(slice);
            slice.clear();
        }
    }
    put(slice);
    std::string trailer = "trailer\n<< /Size " + std::to_string(offsets_.size() + 1) + " /Root " +
                          std::to_string(catalog_id) + " 0 R";
    if (info_id > 0) {
        trailer += " /Info " + std::to_string(info_id) + " 0 R";
    }
    trailer += " >>\nstartxref\n" + std::to_string(xref_at) + "\n%%EOF\n";
    put(trailer);
    return !failed_;
}

QString PdfWriter::error() const {
    return error_.isEmpty() ? QStringLiteral("the PDF writer failed") : error_;
}

void append_pdf_number(std::string& out, double v) {
    long long m = std::llround(v * 1000);
    if (m < 0) {
        out += '-';
        m = -m;
    }
    char buf[32];
    const auto res = std::to_chars(buf, buf + sizeof buf, m / 1000);
    out.append(buf, static_cast<std::size_t>(res.ptr - buf));
    const int frac = static_cast<int>(m % 1000);
    if (frac != 0) {
        char digits[3] = {static_cast<char>('0' + frac / 100),
                          static_cast<char>('0' + frac / 10 % 10),
                          static_cast<char>('0' + frac % 10)};
        std::size_t n = 3;
        while (digits[n - 1] == '0') {
            --n;
        }
        out += '.';
        out.append(digits, n);
    }
}

void append_pdf_literal(std::string& out, std::string_view text) {
    out += '(';
    for (const char c : text) {
        if (c == '(' || c == ')' || c == '\\') {
            out += '\\';
        } else if (c == '\r') {
            // A bare carriage return in a literal string reads back as a line feed.
            out += "\\r";
            continue;
        }
        out += c;
    }
    out += ')';
}
