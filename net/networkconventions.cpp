/*
 * Builds the updater's User-Agent from the build version and kernel type, and applies the shared
 * request settings: system proxies switched on once per process, the User-Agent header, a redirect
 * policy that refuses https-to-http hops, and the redirect cap. Two classifiers sort reply errors
 * into missing on the server and worth retrying; every error not listed in the second is not
 * retried.
 */
#include "net/networkconventions.h"

#include "buildconfig.h"

#include <QNetworkProxyFactory>
#include <QNetworkRequest>
#include <QSysInfo>

namespace {

QByteArray systemName()
{
    // Known kernels get a display name; any other kernel type is used as Qt reports it.
    const QString kernel = QSysInfo::kernelType();
    if (kernel == QLatin1String("linux"))
        return "Linux";
    if (kernel == QLatin1String("winnt"))
        return "Windows";
    if (kernel == QLatin1String("darwin"))
        return "macOS";
    return kernel.toLatin1();
}

void useSystemProxies()
{
    // Qt may be built without the system proxies as its default; on Linux
    // this reads http_proxy, https_proxy and no_proxy at every request.
    static const bool applied = [] {
        QNetworkProxyFactory::setUseSystemConfiguration(true);
        return true;
    }();
    Q_UNUSED(applied)
}

} // namespace

QByteArray userAgent()
{
    // KORVEL_BUILD_VERSION is joined by literal concatenation, so it has to expand to a string
    // literal.
    return "korvel-updater/" KORVEL_BUILD_VERSION " (" + systemName() + ')';
}

void applyNetworkConventions(QNetworkRequest& request)
{
    useSystemProxies();
    request.setHeader(QNetworkRequest::UserAgentHeader, userAgent());
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(MaxRedirects);
}

bool isMissingOnServer(QNetworkReply::NetworkError error)
{
    return error == QNetworkReply::ContentNotFoundError || error == QNetworkReply::ContentGoneError;
}

bool isTransientNetworkError(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::InternalServerError:
    case QNetworkReply::ServiceUnavailableError:
    case QNetworkReply::UnknownServerError:
        return true;
    default:
        return false;
    }
}
