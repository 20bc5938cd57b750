#pragma once

#include <QString>
#include <QUrl>

// Where the service lives. The build setting VORN_SERVICE_URL is the default; the settings key
// "serviceUrl" overrides it at run time. Plain http is accepted only for a loopback host
// (the stand-in service); anything else must be https, and a refused value falls back to the
// build default.

// "https://host[:port]" without a trailing slash; REST, uploads and media derive from it.
QString baseUrl();
// The hub address without the token: "wss://host[:port]/hubs/chat" ("ws" for a loopback http
// service).
QUrl hubUrl();
// "VornArdish/<version> (<OS>; <host name>)"
QString userAgent();
// A service path ("/media/…") joined to baseUrl, an existing local file as a file URL, anything
// else unchanged.
QString mediaUrl(const QString &text);
// Whether url may be used as the service address (https, or http to a loopback host).
bool acceptableServiceUrl(const QUrl &url);
