// The frame sink on its own: what the host receives for a frame (size announcement first,
// upright ARGB pixels, stride), rotation, a buffer that cannot be converted, and the sink table.
#include "callmedia/framesink.h"
#include "callmedia/host.h"

#include "api/make_ref_counted.h"
#include "api/video/i420_buffer.h"

#include <QTest>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Filled by the two host callbacks. The order list grows with each call, while pixels, width and
// height keep just the latest frame, so a test that sends several frames can inspect the pixels of
// the last one alone.
struct Received {
    std::vector<std::string> order;  // "event:<text>" or "frame:<label>:<w>x<h>:<stride>"
    std::vector<uint8_t> pixels;
    int width = 0;
    int height = 0;
};

// Shared at file scope because the callbacks are plain functions and ignore their context pointer.
// It is reset before each test and again inside tests that want to see just what happens next.
Received received;

void onEvent(void*, const char* text)
{
    received.order.push_back(std::string("event:") + text);
}

void onFrame(void*, const char* label, const uint8_t* pixels, int width, int height, int stride)
{
    received.order.push_back("frame:" + std::string(label) + ":" + std::to_string(width) + "x" +
                             std::to_string(height) + ":" + std::to_string(stride));
    // Copied, so the tests can read pixels after the callback has returned. The byte count is
    // stride times height, for example 256 * 48 = 12288 for a 64x48 frame.
    received.pixels.assign(pixels, pixels + size_t(stride) * size_t(height));
    received.width = width;
    received.height = height;
}

// A solid I420 picture with one bright 2x2 block in its top-left corner.
rtc::scoped_refptr<webrtc::I420Buffer> picture(int w, int h, uint8_t y, uint8_t u, uint8_t v)
{
    // The new buffer's contents are not initialised, so all three planes are filled below. Rows
    // are addressed by stride, which may be larger than the width.
    rtc::scoped_refptr<webrtc::I420Buffer> b = webrtc::I420Buffer::Create(w, h);
    for (int r = 0; r < h; ++r)
        std::memset(b->MutableDataY() + r * b->StrideY(), y, size_t(w));
    // I420 chroma has half the luma size in both directions, rounded up so that an odd last row or
    // column still has a sample.
    for (int r = 0; r < (h + 1) / 2; ++r) {
        std::memset(b->MutableDataU() + r * b->StrideU(), u, size_t((w + 1) / 2));
        std::memset(b->MutableDataV() + r * b->StrideV(), v, size_t((w + 1) / 2));
    }
    return b;
}

webrtc::VideoFrame frameOf(rtc::scoped_refptr<webrtc::VideoFrameBuffer> buffer,
                           webrtc::VideoRotation rotation = webrtc::kVideoRotation_0)
{
    // The timestamp is the same for every frame, so what these tests expect cannot depend on time
    // moving forward.
    return webrtc::VideoFrame::Builder().set_video_frame_buffer(buffer).set_rotation(rotation).set_timestamp_us(1).build();
}

uint32_t pixelAt(int x, int y)
{
    // Takes rows to be exactly width * 4 bytes apart, which is the stride the tests expect (64
    // gives 256, 480 gives 1920). Coordinates are not checked and must lie inside the last frame.
    // For a 16-pixel-wide frame, (8, 8) starts at byte 8 * 64 + 32 = 544.
    const uint8_t* p = received.pixels.data() + size_t(y) * size_t(received.width) * 4 + size_t(x) * 4;
    // Built by shifts from the bytes B, G, R, A, so the result reads 0xAARRGGBB whatever the
    // machine's byte order.
    return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

// A native buffer that cannot become I420 (as a texture-backed frame might be).
class Unconvertible : public webrtc::VideoFrameBuffer {
public:
    Type type() const override { return Type::kNative; }
    int width() const override { return 64; }
    int height() const override { return 48; }
    // The width and height above are ordinary, so the failed conversion is the one reason to drop
    // such a frame.
    rtc::scoped_refptr<webrtc::I420BufferInterface> ToI420() override { return nullptr; }
};

}  // namespace

class FrameSinkTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        received = Received();
        vorncall::Host::setCallbacks(onEvent, onFrame, nullptr);
    }
    void cleanup()
    {
        // Sinks outlive a single test because the table is static. Without destroying them, a
        // label used again would still remember its last size and skip the announcement.
        vorncall::Host::clearCallbacks();
        vorncall::FrameSink::destroyAll();
    }

    void firstFrameAnnouncesItsSizeBeforeThePixels()
    {
        vorncall::FrameSink* sink = vorncall::FrameSink::sinkFor("local");
        sink->OnFrame(frameOf(picture(64, 48, 128, 128, 128)));
        sink->OnFrame(frameOf(picture(64, 48, 128, 128, 128)));
        sink->OnFrame(frameOf(picture(32, 24, 128, 128, 128)));
        // Three frames give five entries: the second frame repeats 64x48 and brings no event, the
        // third changes size and is announced again.
        const std::vector<std::string> expected = {
            "event:vsize\nlocal\n64\n48", "frame:local:64x48:256", "frame:local:64x48:256",
            "event:vsize\nlocal\n32\n24", "frame:local:32x24:128"};
        QCOMPARE(received.order, expected);
    }

    void pixelsAreOpaqueArgbInBgraByteOrder()
    {
        // Pure red in BT.601 studio range.
        vorncall::FrameSink::sinkFor("t1")->OnFrame(frameOf(picture(16, 16, 81, 90, 240)));
        QCOMPARE(received.width, 16);
        const uint32_t p = pixelAt(8, 8);
        QCOMPARE(p >> 24, 0xffu);
        // Y 81, U 90, V 240 works out to about R 254, G 0, B 0. The margins leave room for
        // rounding in the conversion, while swapped red and blue would still fail.
        QVERIFY2(((p >> 16) & 0xff) > 240 && ((p >> 8) & 0xff) < 16 && (p & 0xff) < 16,
                 qPrintable(QString::number(p, 16)));
    }

    void rotatedFramesReachTheHostUpright()
    {
        // 640x480 turned by 90 degrees: 480x640, the source's top-left corner at the top right.
        rtc::scoped_refptr<webrtc::I420Buffer> b = picture(640, 480, 16, 128, 128);
        for (int r = 0; r < 2; ++r)
            std::memset(b->MutableDataY() + r * b->StrideY(), 235, 2);
        // A clockwise quarter turn sends source (x, y) to (479 - y, x), so the 2x2 block at luma
        // 235 lands on columns 478 and 479 of the top two rows.
        vorncall::FrameSink::sinkFor("cam")->OnFrame(frameOf(b, webrtc::kVideoRotation_90));
        QCOMPARE(received.order.front(), std::string("event:vsize\ncam\n480\n640"));
        QCOMPARE(received.order.back(), std::string("frame:cam:480x640:1920"));
        // With neutral chroma the three colours are equal, so checking the low byte is enough.
        // Luma 235 becomes about 255 and luma 16 about 0.
        QVERIFY((pixelAt(479, 0) & 0xff) > 200);
        QVERIFY((pixelAt(0, 0) & 0xff) < 40);

        received = Received();
        // A half turn keeps 640x480, but the same sink last announced 480x640, so a new size event
        // is due. The reset above makes it the first entry.
        vorncall::FrameSink::sinkFor("cam")->OnFrame(frameOf(picture(640, 480, 16, 128, 128), webrtc::kVideoRotation_180));
        QCOMPARE(received.order.front(), std::string("event:vsize\ncam\n640\n480"));
    }

    void unconvertibleFramesAreDroppedSilently()
    {
        vorncall::FrameSink::sinkFor("x")->OnFrame(frameOf(rtc::make_ref_counted<Unconvertible>()));
        // Empty means that not even a size event was sent, although the buffer does report 64x48.
        QVERIFY(received.order.empty());
    }

    void oneSinkPerLabelUntilAllAreDestroyed()
    {
        vorncall::FrameSink* a = vorncall::FrameSink::sinkFor("a");
        QCOMPARE(vorncall::FrameSink::sinkFor("a"), a);
        QVERIFY(vorncall::FrameSink::sinkFor("b") != a);
        a->OnFrame(frameOf(picture(8, 8, 128, 128, 128)));
        // Forgets the first frame's announcement, so the comparison below sees the second frame
        // alone.
        received = Received();
        // Same label, same size as before: no new announcement.
        vorncall::FrameSink::sinkFor("a")->OnFrame(frameOf(picture(8, 8, 128, 128, 128)));
        QCOMPARE(received.order, std::vector<std::string>{"frame:a:8x8:32"});
        // The remembered size goes with the sink, so the next frame for this label is announced
        // afresh at the same 8x8. The pointer held in a is not used after this.
        vorncall::FrameSink::destroyAll();
        received = Received();
        vorncall::FrameSink::sinkFor("a")->OnFrame(frameOf(picture(8, 8, 128, 128, 128)));
        QCOMPARE(received.order.front(), std::string("event:vsize\na\n8\n8"));
    }

    void nothingReachesAHostThatHasGone()
    {
        vorncall::Host::clearCallbacks();
        vorncall::FrameSink::sinkFor("late")->OnFrame(frameOf(picture(8, 8, 128, 128, 128)));
        QVERIFY(received.order.empty());
    }
};

// Runs without an application object or event loop. The checks directly after OnFrame therefore
// rely on the callbacks having run before it returns.
QTEST_APPLESS_MAIN(FrameSinkTest)
#include "tst_callmedia_framesink.moc"
