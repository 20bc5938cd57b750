// Cost of handing one 1280x720 frame to the host: the sink's I420-to-ARGB conversion plus the
// host's copy inside its callback, against a plain copy of the same number of bytes.
#include "callmedia/framesink.h"
#include "callmedia/host.h"

#include "api/video/i420_buffer.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

std::vector<uint8_t> hostCopy;

void onFrame(void*, const char*, const uint8_t* pixels, int width, int height, int stride)
{
    std::memcpy(hostCopy.data(), pixels, size_t(stride) * size_t(height));
    (void)width;
}

template <typename F>
double perCallMicroseconds(int rounds, F f)
{
    f();  // warm caches and first-frame allocations
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i)
        f();
    const std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - start;
    return spent.count() / rounds;
}

}  // namespace

int main()
{
    const int width = 1280, height = 720, rounds = 500;
    rtc::scoped_refptr<webrtc::I420Buffer> buffer = webrtc::I420Buffer::Create(width, height);
    for (int y = 0; y < height; ++y)
        std::memset(buffer->MutableDataY() + y * buffer->StrideY(), y & 0xff, size_t(width));
    for (int y = 0; y < height / 2; ++y) {
        std::memset(buffer->MutableDataU() + y * buffer->StrideU(), 90, size_t(width / 2));
        std::memset(buffer->MutableDataV() + y * buffer->StrideV(), 160, size_t(width / 2));
    }
    const webrtc::VideoFrame frame =
        webrtc::VideoFrame::Builder().set_video_frame_buffer(buffer).set_timestamp_us(0).build();

    hostCopy.resize(size_t(width) * height * 4);
    vorncall::Host::setCallbacks(nullptr, onFrame, nullptr);
    vorncall::FrameSink sink("bench");
    const double framePath = perCallMicroseconds(rounds, [&] { sink.OnFrame(frame); });

    std::vector<uint8_t> source(hostCopy.size(), 7), target(hostCopy.size());
    const double plainCopy = perCallMicroseconds(rounds, [&] {
        std::memcpy(target.data(), source.data(), source.size());
        asm volatile("" : : "r"(target.data()) : "memory");
    });

    std::printf("frame path (I420->ARGB + host copy), 1280x720: %.1f us/frame\n", framePath);
    std::printf("plain copy of %zu bytes:                   %.1f us\n", source.size(), plainCopy);
    std::printf("ratio: %.2f\n", framePath / plainCopy);
    vorncall::Host::clearCallbacks();
    return 0;
}
