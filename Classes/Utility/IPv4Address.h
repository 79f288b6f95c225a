// The site form's checks of an IPv4 address typed by the user.
#pragma once

namespace sb {

// True for four decimal numbers of at most three digits and at most 255
// each, joined by dots, and nothing else ("10.0.0.1", "010.000.000.001").
bool isValidIPv4Address(const char *text);

// The address printed back in dotted-quad form ("010.0.0.1" gives
// "10.0.0.1"), in a buffer of the calling thread that its next call
// overwrites; an empty text for one that isValidIPv4Address refuses.
const char *normalizeIPv4Address(const char *text);

}  // namespace sb
