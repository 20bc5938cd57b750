#pragma once

#include <thread>

// Reads the system's font configuration on a thread of its own while the application object is
// being made, so that the first text measured on the start path finds it ready instead of parsing
// it there. The thread is joined when this object goes (at once if it has finished).
class FontWarmup
{
public:
    FontWarmup();
    ~FontWarmup();
    FontWarmup(const FontWarmup &) = delete;
    FontWarmup &operator=(const FontWarmup &) = delete;

private:
    std::thread m_thread;
};
