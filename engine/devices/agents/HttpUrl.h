// The endpoint base of a server from its host and port, and back. The text
// MakeHttpUrl builds also keys every address comparison of the site
// dispatcher, so SplitHttpUrl of it gives a host and port from which
// MakeHttpUrl builds the same text again.
#pragma once

#include <QString>
#include <cstdint>

extern const char kHttpScheme[];  // "http://"

// "http://", the host and ":port". A host that already carries a scheme
// ("https://host") keeps it; an IPv6 literal is put in brackets.
QString MakeHttpUrl(const QString &host, int32_t port);

// The host and port of an address made by MakeHttpUrl (or a bare
// "host:port"). The "http://" prefix is taken off; any other scheme stays
// with the host, as MakeHttpUrl keeps it. A bracketed IPv6 literal gives the
// address without brackets. False without a port part, or with a port that
// is not a 32-bit decimal number (then port is 0; host is written whenever
// the address had one).
bool SplitHttpUrl(const QString &address, QString &host, quint32 &port);

// Whether a host text from a user or a server may go into an endpoint URL
// as MakeHttpUrl builds it: a host name or an IP literal (an IPv6 one bare
// or in brackets), optionally after "http://" or "https://". Anything that
// would change what the URL means ("/", "@", "?", "#", blanks, control
// characters, a port of its own) is refused, and so is an empty host.
bool IsUrlHost(const QString &host);
