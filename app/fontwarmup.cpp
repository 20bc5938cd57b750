#include "app/fontwarmup.h"

#include <fontconfig/fontconfig.h>

#include <system_error>

FontWarmup::FontWarmup()
{
    // FcInit is safe to run beside another thread's first use: whichever configuration is made
    // first becomes the current one and the other is dropped.
    try {
        m_thread = std::thread([] { FcInit(); });
    } catch (const std::system_error &) {
        // No thread: the configuration is read on first use, as without this.
    }
}

FontWarmup::~FontWarmup()
{
    if (m_thread.joinable())
        m_thread.join();
}
