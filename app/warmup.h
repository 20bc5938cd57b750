#pragma once

#include <functional>
#include <thread>

// Runs one piece of start-up reading on a thread of its own while the main thread goes on, so
// that the first use on the main thread finds it done (or waits only for the rest of it). Used
// for what is safe to run beside the main thread's own first use. The thread is joined when this
// object goes (at once if it has finished).
class Warmup
{
public:
    explicit Warmup(std::function<void()> work);
    ~Warmup();
    Warmup(const Warmup &) = delete;
    Warmup &operator=(const Warmup &) = delete;

private:
    std::thread m_thread;
};

// Qt's list of the system's fonts, which the first text measured or drawn waits for (a few
// milliseconds with a common set of fonts). The font database is safe to use from any thread once
// the application object exists; it must be made before this runs.
void readFontDatabase();
// The kept session: its file, the key that protects the tokens in it, and on a first start the
// writing of both, each synced to disk. The application's organisation and name must be set; it
// needs no application object.
void readSession();
// The network module with the TLS defaults, which load the TLS library and its plugin: the main
// page's first requests and the hub's socket need both, on the way to the main page.
void openNetwork();
// The session bus, which the accessibility bridge asks for while the first window is shown and
// the tray when it docks: the connection, or the failed attempt (no bus, a bus that cannot be
// started), is kept for them, so neither waits on it.
void openSessionBus();
