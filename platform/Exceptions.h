// The exception hierarchy of the host layer. Every error the library raises derives from
// Exception, whose message is UTF-16 and whose what() is the same message in UTF-8.
#pragma once

#include "platform/SysTypes.h"

#include <exception>
#include <string>

namespace velin {

class Exception : public std::exception {
public:
    explicit Exception(UnicodeString message);
    const UnicodeString& Message() const noexcept { return fMessage; }
    const char* what() const noexcept override { return fUtf8.c_str(); }

private:
    UnicodeString fMessage;
    std::string fUtf8;
};

// A list asked for something it cannot give: an index outside it ("List index out of bounds", the
// default text) or an operation its state forbids, each with its own text.
class EListError : public Exception {
public:
    EListError();
    explicit EListError(UnicodeString message) : Exception(std::move(message)) {}
};

// Text that is not a number, or a value that does not fit.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// Assigning between incompatible persistent objects: "Cannot assign a TFoo to a TBar".
class EAssignError : public EConvertError {
public:
    EAssignError(const UnicodeString& sourceName, const UnicodeString& destName);
};

// A cast to a class or interface that the object does not have: "Invalid class typecast".
class EInvalidCast : public Exception {
public:
    EInvalidCast();
};

// A method that a class must override and did not: "Abstract Error".
class EAbstractError : public Exception {
public:
    EAbstractError();
};

class EStreamError : public Exception {
public:
    using Exception::Exception;
};

// Reading past the data, or malformed data in a form or value stream: "Stream read error" by default.
class EReadError : public EStreamError {
public:
    EReadError();
    explicit EReadError(UnicodeString message) : EStreamError(std::move(message)) {}
};

// A stream that takes fewer bytes than written: "Stream write error" by default.
class EWriteError : public EStreamError {
public:
    EWriteError();
    explicit EWriteError(UnicodeString message) : EStreamError(std::move(message)) {}
};

// A file that cannot be created: "Cannot create file \"name\". reason".
class EFCreateError : public EStreamError {
public:
    EFCreateError(const UnicodeString& fileName, const UnicodeString& reason);
};

// A file that cannot be opened: "Cannot open file \"name\". reason".
class EFOpenError : public EStreamError {
public:
    EFOpenError(const UnicodeString& fileName, const UnicodeString& reason);
};

} // namespace velin
