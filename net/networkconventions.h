#pragma once

#include <QByteArray>
#include <QNetworkReply>

class QNetworkRequest;

// How the updater behaves on the network, the same for every request: what
// it says it is, how far it follows redirects, which proxy it goes through.

// Redirects followed for one request; more is a failure (TooManyRedirectsError).
constexpr int MaxRedirects = 5;

// "korvel-updater/<version> (<system>)": operators tell versions apart in
// their access logs by it.
QByteArray userAgent();

// Gives `request` the conventions: the User-Agent, redirects followed up to
// MaxRedirects hops and never from https to http (that one fails with
// InsecureRedirectError). Also makes sure the proxy comes from the system:
// http_proxy, https_proxy and no_proxy on Linux, the system settings elsewhere.
void applyNetworkConventions(QNetworkRequest& request);

// The server answered that the file is not there (404, 410): an operator's
// mistake that waiting does not repair.
bool isMissingOnServer(QNetworkReply::NetworkError error);

// A failure that may well pass by itself: the connection refused, reset or
// timed out, or the server answered with a 5xx status.
bool isTransientNetworkError(QNetworkReply::NetworkError error);
