/*
 * Declares the module's functions for starting the network, making request and socket backends
 * that take a listener, managing the disk cache, and checking certificate chains.
 */
#pragma once

// The network module's side of platform/netbackend.h.

#include "platform/netbackend.h"

void startNetwork(int transferTimeoutMs);
NetReplyBackend *sendRequest(const NetRequest &request, NetReplyListener *listener);
NetSocketBackend *makeSocket(NetSocketListener *listener);
void useDiskCache(const QString &folder, qint64 maxBytes);
void removeCached(const QUrl &url);
void clearCache();
qint64 cacheSize();
bool isCached(const QUrl &url);
bool verifyChain(const QList<QByteArray> &pemChain, const QString &host);
void readTlsDefaults();
