#include "Advice.h"

#include "../../platform/KnownErrors.h"

#include <QUrl>

#include <algorithm>

using namespace Qt::StringLiterals;
using namespace ZVPlatform;

namespace {

// Whether a host is asked directly: by its name, or that of a domain above it.
bool isExempt(const QString &host)
{
    QString list = qEnvironmentVariable("no_proxy");
    if (list.isEmpty())
        list = qEnvironmentVariable("NO_PROXY");
    if (list == u"*")
        return true;
    const QStringList names = list.toLower().replace(u',', u' ').split(u' ', Qt::SkipEmptyParts);
    return std::any_of(names.begin(), names.end(), [&host](const QString &name) {
        const QString domain = name.startsWith(u'.') ? name.mid(1) : name;
        return host == domain || host.endsWith(u'.' + domain);
    });
}

// An address for people: the command that is sealed in it means nothing to them.
QString shown(const QString &address)
{
    return QUrl(address).toDisplayString(QUrl::RemoveQuery | QUrl::RemoveUserInfo);
}

QString remedyForUnreachable(const UpdateOutcome &outcome)
{
    const auto proxy = proxyFor(UpdateLogicFunc().mBaseURL());
    if (proxy)
        return u"Check the network, and the proxy that %1 names."_s.arg(proxy->variable);
    const auto is = [&outcome](NetworkError what) {
        return outcome.error && outcome.error->code == static_cast<int>(what);
    };
    if (is(NetworkError::HostNotFound))
        return u"Check the network and its name server; if others are found, the service's address "
               "is wrong."_s;
    if (is(NetworkError::CannotConnect))
        return u"Check the network, and that the service runs and no firewall is in the way."_s;
    if (is(NetworkError::TimedOut))
        return u"Try again later; the service, or a firewall on the way to it, keeps silent."_s;
    return u"Check the network, the service, and its address."_s;
}

} // namespace

std::optional<NamedProxy> proxyFor(const QString &address)
{
    const QUrl url(address);
    if (isExempt(url.host().toLower()))
        return std::nullopt;
    // "HTTP_PROXY" is left out, as web servers set it to what their clients say.
    const QStringList variables =
        url.scheme() == u"https"
            ? QStringList{u"https_proxy"_s, u"HTTPS_PROXY"_s, u"all_proxy"_s, u"ALL_PROXY"_s}
            : QStringList{u"http_proxy"_s, u"all_proxy"_s, u"ALL_PROXY"_s};
    for (const QString &variable : variables) {
        const QString value = qEnvironmentVariable(variable.toLatin1().constData());
        if (value.isEmpty())
            continue;
        const QUrl proxy(value.contains(u"://") ? value : u"http://"_s + value, QUrl::StrictMode);
        if (!proxy.isValid() || proxy.host().isEmpty() || proxy.path().size() > 1)
            return NamedProxy{variable, {}};
        return NamedProxy{variable, proxy
                                        .adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath |
                                                  QUrl::RemoveQuery | QUrl::RemoveFragment)
                                        .toString()};
    }
    return std::nullopt;
}

QString sentenceFor(const UpdateOutcome &outcome)
{
    using Kind = UpdateOutcome::Kind;
    QStringList reply;
    if (outcome.kind == Kind::NotAService && outcome.httpStatus != 0)
        reply.append(u"HTTP status %1"_s.arg(outcome.httpStatus));
    if (outcome.kind == Kind::NotAService || outcome.kind == Kind::HttpStatus) {
        if (!outcome.contentType.isEmpty())
            reply.append(outcome.contentType);
        if (!outcome.finalUrl.isEmpty())
            reply.append(u"from "_s + shown(outcome.finalUrl));
    }
    QString sentence = outcome.message;
    if (!reply.isEmpty() && sentence.endsWith(u'.'))
        sentence.insert(sentence.size() - 1, u" (%1)"_s.arg(reply.join(u", "_s)));
    if (!outcome.serviceMessage.isEmpty())
        sentence += u" The service says: "_s + outcome.serviceMessage;
    return sentence;
}

QString remedyFor(const UpdateOutcome &outcome)
{
    using Kind = UpdateOutcome::Kind;
    switch (outcome.kind) {
    case Kind::SwitchedOff:
    case Kind::NotYet:
        return u"\"zvupdate preferences\" shows and changes that; --now checks all the same."_s;
    case Kind::ServiceUnreachable:
        return remedyForUnreachable(outcome);
    case Kind::ProxyRefused:
        return u"Give the variable that names the proxy what it asks for, as in "
               "http://NAME:PASSWORD@HOST:PORT."_s;
    case Kind::CertificateRefused:
        return u"Check the machine's clock and the service's certificate; a network that looks "
               u"into "
               "all traffic needs its own certificate known here."_s;
    case Kind::NotAService:
        return outcome.mayBeLoginPage()
                   ? u"If the network has a page to log in, do that with a browser; otherwise "
                     u"check "
                     "the service's address."_s
                   : u"Check that the address leads to an update service, and that this speaks the "
                     "protocol."_s;
    case Kind::NoToken:
        return u"Try again later, or look into the service's log."_s;
    case Kind::UnsafeName:
        return u"Have the service offer a version of digits."_s;
    case Kind::Expired:
        return u"Check the machine's date; if that is right, the maker has to sign the release "
               u"anew, "
               "or publish a newer one."_s;
    case Kind::NotSigned:
    case Kind::OtherProduct:
    case Kind::NotNewer:
    case Kind::WrongSize:
        return u"Do not install it by other means. If the keys given are right, whoever answers is "
               "not the maker, or has published it wrongly; tell the maker."_s;
    case Kind::HttpStatus:
        return u"Try again later; if it stays so, the service's address or set-up is wrong."_s;
    default:
        return u"Try the same command again later."_s;
    }
}
