// The PDF writer on a device that runs out of room part way.

#include "cards/pdf_writer.h"

#include <QIODevice>

#include <gtest/gtest.h>

namespace {

// Takes `room` bytes, then fails as a full disk does.
class FullDevice : public QIODevice {
public:
    // QIODevice rejects writes on a device that isn't open before they reach writeData, so it is
    // opened here.
    explicit FullDevice(qint64 room) : room_(room) { open(QIODevice::WriteOnly); }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char*, qint64 size) override {
        // A write that doesn't fit is refused whole and leaves room_ as it was: with 100 bytes
        // left, 101 fails but a later 100 still succeeds.
        if (size > room_) {
            // The first test expects this exact text back from writer.error().
            setErrorString(QStringLiteral("No space left on device"));
            return -1;
        }
        room_ -= size;
        return size;
    }

private:
    qint64 room_;
};

}  // namespace

TEST(PdfWriter, AWriteThatFailsIsReportedWithItsReason) {
    for (const qint64 room : {qint64{0}, qint64{100}, qint64{5000}}) {
        FullDevice device(room);
        PdfWriter writer(device);
        const int catalog = writer.reserve();
        const int content = writer.reserve();
        writer.write_object(catalog, "<< /Type /Catalog >>");
        writer.write_deflated_stream(content, {}, std::string(20000, 'x'));
        EXPECT_FALSE(writer.finish(catalog, 0)) << room;
        EXPECT_TRUE(writer.failed());
        EXPECT_EQ(writer.error(), QStringLiteral("No space left on device"));
    }
}

TEST(PdfWriter, AReservedObjectLeftUnwrittenFailsTheFile) {
    // Room for 1048576 bytes, so that a full device isn't what makes finish return false.
    FullDevice device(1 << 20);
    PdfWriter writer(device);
    const int catalog = writer.reserve();
    // The returned number is dropped, so nothing below can write this object.
    writer.reserve();
    writer.write_object(catalog, "<< /Type /Catalog >>");
    EXPECT_FALSE(writer.finish(catalog, 0));
}
