/*
 * Runs start-up functions on a thread that a Warmup object joins when destroyed.
 */
#include "app/warmup.h"

#include "core/sessionstore.h"
#include "platform/network.h"

#include <QDBusConnection>
#include <QFontDatabase>

#include <system_error>

// An exception that work lets out ends the program: the catch below covers only the creation of
// the thread.
Warmup::Warmup(std::function<void()> work)
{
    try {
        m_thread = std::thread(std::move(work));
    } catch (const std::system_error &) {
        // No thread: the work is done on first use, as without this.
    }
}

Warmup::~Warmup()
{
    if (m_thread.joinable())
        m_thread.join();
}

void readFontDatabase()
{
    (void)QFontDatabase::families();
}

void readSession()
{
    (void)SessionStore::instance();
}

void openNetwork()
{
    net::prepare();
}

void openSessionBus()
{
    (void)QDBusConnection::sessionBus().isConnected();
}
