#pragma once

#include <QIODevice>
#include <QString>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Flate compression as the writer's streams have it: the same bytes for the same data, on any
// thread that holds its own compressor.
class FlateCompressor {
public:
    FlateCompressor();
    ~FlateCompressor();
    FlateCompressor(const FlateCompressor&) = delete;
    FlateCompressor& operator=(const FlateCompressor&) = delete;
    // False when the compressor could not start.
    bool ready() const;
    // `data` compressed into `out`; false when it could not be.
    bool pack(std::string_view data, std::string& out);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Writes a PDF file front to back: each object goes to the device as soon as it is complete, so a
// document of any length costs only its cross-reference table (8 bytes an object) in memory.
// Callers reserve object numbers ahead when one object must name another that comes later.
class PdfWriter {
public:
    // Writes the file header to `out`, which must stay open while the writer lives.
    explicit PdfWriter(QIODevice& out);
    ~PdfWriter();
    PdfWriter(const PdfWriter&) = delete;
    PdfWriter& operator=(const PdfWriter&) = delete;

    // A new object number, for an object to be written later.
    int reserve();

    // Writes object `id` with `body` (a dictionary, array or other direct value).
    void write_object(int id, std::string_view body);
    // The same in pieces: begin_object, any number of put, end_object.
    void begin_object(int id);
    void put(std::string_view bytes);
    void end_object();
    // Writes object `id` as a stream with the extra dictionary entries `entries`; its data is
    // compressed with Flate.
    void write_stream(int id, std::string_view entries, std::string_view data);
    // Writes a stream whose `data` is already compressed with Flate.
    void write_deflated_stream(int id, std::string_view entries, std::string_view data);

    // Writes the cross-reference table and the trailer. False when any write failed or an
    // object was reserved but never written.
    bool finish(int catalog_id, int info_id);

    bool failed() const { return failed_; }
    // Why the writer failed, for the host.
    QString error() const;

private:
    QIODevice& out_;
    std::vector<std::uint64_t> offsets_;  // by object number - 1; 0 until written
    std::uint64_t position_ = 0;
    bool failed_ = false;
    QString error_;
    std::unique_ptr<FlateCompressor> compressor_;  // one zlib state for every stream
    std::string packed_;
};

// Appends PDF number syntax for `v` to `out`: at most three decimals, trailing zeros left out.
void append_pdf_number(std::string& out, double v);
// Appends `text` as a PDF literal string: parentheses and backslashes escaped, other bytes kept.
void append_pdf_literal(std::string& out, std::string_view text);
