#pragma once

#include <memory>
#include <string>
#include <string_view>

struct soap;

namespace SoapBindings {

// Enciphers the text of a stored answer that holds accounts or passwords, and
// deciphers it on loading. The settings provide the real one; without one,
// such answers are not stored at all.
class CacheTextCipher {
 public:
  virtual ~CacheTextCipher() = default;
  virtual bool encipher(const std::string &plain, std::string *out) const = 0;
  // False when the text was not produced by encipher() with the current key.
  virtual bool decipher(const std::string &stored, std::string *out) const = 0;
};

// The text form in which a fetched answer is kept between sessions: the
// element under the root "SOAP" whose xsi:type names its schema type, objects
// reached twice written once and referenced (graph form). The cache keeps
// one text per element name; loading checks that the text holds the type the
// caller expects, and anything else is a miss, never a cast.
class SettingCacheText {
 public:
  enum Result {
    kOk = 0,
    kWriteFailed,        // the writer failed; the runtime's code is in the context
    kUnknownType,        // the type has no writer (the text would be empty)
    kSecretsNeedCipher,  // holds an account or password and no cipher is set
    kCipherFailed,
  };

  // The cipher applied to every text written or read from now on (null:
  // none). Process-wide; the settings unit installs it at start-up.
  static void setCipher(std::shared_ptr<const CacheTextCipher> cipher);

  // Writes the schema object `obj` of type `type` (a SOAP_TYPE_ macro of the
  // management binding) into `text`.
  static Result write(struct soap *soap, const void *obj, int type, std::string *text);

  // Reads `text` back in the context. Null when the text cannot be read, was
  // written with another cipher, or holds another type than `expectedType`.
  static void *read(struct soap *soap, const std::string &text, int expectedType);

  // Whether written text carries a non-empty account, login name or password.
  static bool carriesSecrets(const std::string &text);

  // The same text forms without the installed cipher, for stores that
  // encipher on their own.
  static Result writePlain(struct soap *soap, const void *obj, int type, std::string *text);
  // The plain text form of the answer element of `type` in `document` (the
  // XML of an answer as it was received), made without reading the answer
  // and writing it again: the element's content under the root the writer
  // gives it. False when the document is not in the form the writer gives
  // (other namespace declarations, an envelope header, references between
  // elements, comments, CDATA or processing instructions): then the caller
  // writes the object read instead.
  static bool plainFromAnswer(const std::string &document, int type, std::string *text);
  // The same text in its three pieces, without joining them: the writer's
  // head, the element's content (a view into `document`) and the root's end
  // tag. The head and tail views stay valid for the life of the process.
  struct PlainParts {
    std::string_view head;
    std::string_view content;
    std::string_view tail;
    // The text itself, as plainFromAnswer gives it.
    std::string joined() const;
  };
  static bool plainParts(const std::string &document, int type, PlainParts *parts);
  // Whether `stored` is the text of `parts` once stripped (sameOnceStripped
  // over the joined text, without joining it).
  static bool partsSameOnceStripped(const std::string &stored, const PlainParts &parts);
  // With `requireTree`, text in which any object is reached twice (a cycle,
  // or one object under two pointers) is refused too: callers walk what they
  // read recursively, and a cycle would never end.
  static void *readPlain(struct soap *soap, const std::string &text, int expectedType, bool requireTree);

  // Empties every member of written text that carries a credential (the
  // members carriesSecrets looks for), keeping the elements, so the text
  // reads back with those members empty.
  static void stripSecrets(std::string *text);
  // Whether stripSecrets would turn `text` into `stripped`, found in one
  // comparing pass without rewriting `text`: the usual case of an answer
  // that has not changed since it was kept. False where it cannot tell
  // (then the caller strips and compares).
  static bool sameOnceStripped(std::string_view stripped, std::string_view text);

  // Whether every object reachable from `obj` is reached once only.
  static bool isTree(const void *obj, int type);
};

}  // namespace SoapBindings
