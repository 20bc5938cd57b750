// Cost of handing one 1280x720 frame to the host: the sink's I420-to-ARGB conversion plus the
// host's copy inside its callback, against a plain copy of the same number of bytes.
//
// The two are timed in alternating blocks, each started warm, and compared block by block, so
// that a busy machine (other builds, other tests) weighs on both sides of each ratio alike; the
// median ratio is the figure to read.
#include "callmedia/framesink.h"
#include "callmedia/host.h"

#include "api/video/i420_buffer.h"

#include <algorithm>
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

// A host that copies nothing: what the sink's own work costs.
void onFrameIgnored(void*, const char*, const uint8_t* pixels, int, int, int)
{
    asm volatile("" : : "r"(pixels) : "memory");
}

// Each block starts warm: two untimed calls bring its own buffers back into the caches the
// other side has just used.
template <typename F>
double perCallMicroseconds(int rounds, F f)
{
    f();
    f();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i)
        f();
    const std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - start;
    return spent.count() / rounds;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main()
{
    const int width = 1280, height = 720, blocks = 41, rounds = 20;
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
    std::vector<uint8_t> source(hostCopy.size(), 7), target(hostCopy.size());
    auto framePath = [&] { sink.OnFrame(frame); };
    auto plainCopy = [&] {
        std::memcpy(target.data(), source.data(), source.size());
        asm volatile("" : : "r"(target.data()) : "memory");
    };
    perCallMicroseconds(rounds, framePath);  // first-frame allocations

    std::vector<double> paths, copies, ratios, sinkRatios;
    for (int b = 0; b < blocks; ++b) {
        const double path = perCallMicroseconds(rounds, framePath);
        const double copy = perCallMicroseconds(rounds, plainCopy);
        vorncall::Host::setCallbacks(nullptr, onFrameIgnored, nullptr);
        const double sinkAlone = perCallMicroseconds(rounds, framePath);
        vorncall::Host::setCallbacks(nullptr, onFrame, nullptr);
        paths.push_back(path);
        copies.push_back(copy);
        ratios.push_back(path / copy);
        sinkRatios.push_back(sinkAlone / copy);
    }

    std::printf("frame path (I420->ARGB + host copy), 1280x720: %.1f us/frame (median of %d blocks)\n",
                median(paths), blocks);
    std::printf("plain copy of %zu bytes:                   %.1f us\n", source.size(), median(copies));
    std::printf("ratio: %.2f (blocks: %.2f .. %.2f)\n", median(ratios),
                *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()));
    std::printf("of which the conversion alone (host copies nothing): %.2f\n", median(sinkRatios));
    vorncall::Host::clearCallbacks();
    return 0;
}
